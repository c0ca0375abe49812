#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zm::platform {

// Powering the machine down. Tests never reach a real implementation of this.
class Power {
  public:
    virtual ~Power() = default;
    // Cancels a pending scheduled shutdown; false when none was pending or it failed.
    virtual bool cancel_shutdown() = 0;
    // Shuts the machine down after the delay, telling the user the message meanwhile.
    virtual bool schedule_shutdown(std::uint64_t seconds, const std::string& message) = 0;
    // How long the machine has been running since it started.
    virtual std::chrono::milliseconds uptime() const = 0;
};

}  // namespace zm::platform
