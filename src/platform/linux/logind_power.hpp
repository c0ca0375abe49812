#pragma once

#include <string>
#include <vector>

#include "platform/linux/command_runner.hpp"
#include "platform/linux/x11_connection.hpp"
#include "platform/power.hpp"

namespace zm::platform::linux_power {

// Power through logind on the system bus. Without logind (or a logind too old for timed
// shutdowns) the shutdowns fall back to the shutdown command, and locking to the session's
// screen saver. The displays go off through DPMS on the X display.
class LogindPower final : public Power {
public:
    // display may be null when there is none.
    LogindPower(CommandRunner& runner, linux_x11::X11Connection* display)
        : runner_(&runner), display_(display) {}
    bool lock_session() override;
    bool suspend() override;
    bool displays_off() override;
    bool shutdown_now() override;
    bool restart_now() override;
    ShutdownCancel cancel_shutdown() override;
    bool schedule_shutdown(std::uint64_t seconds, const std::string& message) override;
    std::string_view cancel_command() const override { return "shutdown -c"; }
    std::chrono::milliseconds uptime() const override;

private:
    bool shutdown_command(std::vector<std::string> arguments);

    CommandRunner* runner_;
    linux_x11::X11Connection* display_;
};

}  // namespace zm::platform::linux_power
