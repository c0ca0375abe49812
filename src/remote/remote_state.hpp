#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace zm::remote {

// PC Remote's state: grown by PC Remote's own code.
struct RemoteState {
    std::atomic<bool> session_active{false};  // a cloud session or at least one paired LAN client
    std::atomic<bool> cloud_session{false};
    std::atomic<std::uint64_t> session_generation{0};
};

inline std::shared_ptr<RemoteState> new_remote_state() { return std::make_shared<RemoteState>(); }

}  // namespace zm::remote
