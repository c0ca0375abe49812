#pragma once

#include <memory>
#include <string>

#include "platform/services.hpp"

namespace zm::platform {

namespace linux_power {
class CommandRunner;
}

// The platform services of a Linux desktop: X11 on $DISPLAY, /proc, the Pulse server (volume and
// recording), the XDG user folders, logind on the system bus. Without an X display the X services
// stay detached and `x11_error` says why.
class LinuxDesktop {
public:
    // runner carries out the shutdown command where logind cannot; null: the real one.
    // curtain_for_tests shows the privacy curtain's window although X11 cannot keep it out of
    // captures, for the suite only.
    explicit LinuxDesktop(linux_power::CommandRunner* runner = nullptr, bool curtain_for_tests = false);
    ~LinuxDesktop();
    LinuxDesktop(const LinuxDesktop&) = delete;
    LinuxDesktop& operator=(const LinuxDesktop&) = delete;

    PlatformServices services(Clock& clock, Screen& screen);
    const std::string& x11_error() const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace zm::platform
