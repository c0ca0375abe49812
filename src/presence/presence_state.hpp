#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace zm::presence {

// Presence detection's state: grown by presence detection's own code.
struct PresenceState {
    std::atomic<bool> stopping{false};
    std::atomic<std::uint16_t> bridge_port{0};  // 0 while the bridge is not bound
    std::atomic<bool> worker_running{false};
    std::atomic<bool> bridge_running{false};

    static std::shared_ptr<PresenceState> create() { return std::make_shared<PresenceState>(); }
};

}  // namespace zm::presence
