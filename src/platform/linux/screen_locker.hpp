#pragma once

#include <gio/gio.h>

#include "platform/secure_desktop.hpp"

namespace zm::platform::linux_dbus {

// The secure desktop as the session's screen locker reports it (org.freedesktop.ScreenSaver on
// the session bus): shown while the screen is locked. No session bus, no locker, or a locker that
// does not answer within a short time count as not shown.
class ScreenLocker final : public SecureDesktop {
public:
    // bus: the session bus, or null when there is none.
    explicit ScreenLocker(GDBusConnection* bus);
    ~ScreenLocker() override;
    ScreenLocker(const ScreenLocker&) = delete;
    ScreenLocker& operator=(const ScreenLocker&) = delete;

    bool shown() const override;

private:
    GDBusConnection* bus_;
};

}  // namespace zm::platform::linux_dbus
