#pragma once

#include <gio/gio.h>

#include "platform/linux/gobject_ptr.hpp"

namespace zm::platform::linux_dbus {

// A connection of our own to the session's bus, so that a bus that goes away never ends the
// program (the shared one would). Null when the session has no bus: none is started for us,
// since a daemon launched on demand would outlive the program.
linux_glib::GObjectPtr<GDBusConnection> open_session_bus();

}  // namespace zm::platform::linux_dbus
