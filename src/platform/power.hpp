#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace zm::platform {

// What became of a request to cancel a scheduled shutdown.
enum class ShutdownCancel { cancelled, none_pending, failed };

// Locking, sleeping and powering the machine down. Tests never reach a real implementation of
// this. Each call says whether the system accepted the request.
class Power {
public:
    virtual ~Power() = default;
    virtual bool lock_session() = 0;
    virtual bool suspend() = 0;
    // Puts the displays into power saving; the next input wakes them.
    virtual bool displays_off() = 0;
    virtual bool shutdown_now() = 0;
    virtual bool restart_now() = 0;
    // Cancels a pending scheduled shutdown. Nothing pending is told apart from a failure, so a
    // caller never reports a shutdown as cancelled while it is still coming.
    virtual ShutdownCancel cancel_shutdown() = 0;
    // Shuts the machine down after the delay, telling the user the message meanwhile.
    virtual bool schedule_shutdown(std::uint64_t seconds, const std::string& message) = 0;
    // What a user types in a terminal to cancel a scheduled shutdown by hand.
    virtual std::string_view cancel_command() const = 0;
    // How long the machine has been running since it started.
    virtual std::chrono::milliseconds uptime() const = 0;
};

}  // namespace zm::platform
