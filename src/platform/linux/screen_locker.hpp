#pragma once

#include <gio/gio.h>

#include "platform/linux/gobject_ptr.hpp"
#include "platform/secure_desktop.hpp"

namespace zm::platform::linux_dbus {

// Whether the session's screen locker (org.freedesktop.ScreenSaver on the session bus) is
// showing. No bus, no locker, or a locker that does not answer within timeout_ms: false.
bool screen_locker_active(GDBusConnection* bus, int timeout_ms);

// The secure desktop as the session's screen locker reports it: shown while the screen is locked.
class ScreenLocker final : public SecureDesktop {
public:
    // bus: the session bus, or null when there is none.
    explicit ScreenLocker(GDBusConnection* bus);

    bool shown() const override;

private:
    linux_glib::GObjectPtr<GDBusConnection> bus_;
};

}  // namespace zm::platform::linux_dbus
