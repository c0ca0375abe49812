#include "platform/linux/screen_locker.hpp"

namespace zm::platform::linux_dbus {
namespace {

// Asked once per presence tick: a locker that takes longer is treated as absent.
constexpr int PRESENCE_CALL_TIMEOUT_MS = 250;

// Lockers publish the interface on one of these paths.
constexpr const char* SCREEN_SAVER_PATHS[] = {"/org/freedesktop/ScreenSaver", "/ScreenSaver"};

}  // namespace

bool screen_locker_active(GDBusConnection* bus, int timeout_ms) {
    if (!bus) return false;
    for (const char* path : SCREEN_SAVER_PATHS) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.ScreenSaver", path, "org.freedesktop.ScreenSaver", "GetActive", nullptr,
            G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms, nullptr, &error);
        if (!reply) {
            const bool no_locker = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                                   g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
            g_error_free(error);
            if (no_locker) return false;
            continue;
        }
        gboolean active = FALSE;
        g_variant_get(reply, "(b)", &active);
        g_variant_unref(reply);
        return active;
    }
    return false;
}

ScreenLocker::ScreenLocker(GDBusConnection* bus)
    : bus_(bus ? G_DBUS_CONNECTION(g_object_ref(bus)) : nullptr) {}

bool ScreenLocker::shown() const {
    return screen_locker_active(bus_.get(), PRESENCE_CALL_TIMEOUT_MS);
}

}  // namespace zm::platform::linux_dbus
