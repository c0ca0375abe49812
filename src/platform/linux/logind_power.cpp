#include "platform/linux/logind_power.hpp"

#include <X11/extensions/dpms.h>
#include <gio/gio.h>

#include <cstdlib>
#include <ctime>
#include <memory>

namespace zm::platform::linux_power {
namespace {

constexpr const char* LOGIND = "org.freedesktop.login1";
constexpr const char* LOGIND_PATH = "/org/freedesktop/login1";
constexpr const char* LOGIND_MANAGER = "org.freedesktop.login1.Manager";
constexpr int CALL_TIMEOUT_MS = 10'000;
constexpr auto COMMAND_LIMIT = std::chrono::seconds(10);
constexpr const char* SHUTDOWN = "/sbin/shutdown";

enum class Outcome {
    done,
    refused,  // the service answered no
    absent,   // no such service or method here: try the other way
};

struct Reply {
    Outcome outcome;
    std::unique_ptr<GVariant, decltype(&g_variant_unref)> value{nullptr, g_variant_unref};
};

// One synchronous call; parameters is a floating variant the call takes over.
Reply call(GBusType bus_type, const char* name, const char* path, const char* interface, const char* method,
           GVariant* parameters) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(bus_type, nullptr, &error);
    if (!bus) {
        g_error_free(error);
        if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
        return {Outcome::absent};
    }
    GVariant* value =
        g_dbus_connection_call_sync(bus, name, path, interface, method, parameters, nullptr,
                                    G_DBUS_CALL_FLAGS_NO_AUTO_START, CALL_TIMEOUT_MS, nullptr, &error);
    g_object_unref(bus);
    if (value) return {Outcome::done, {value, g_variant_unref}};
    const bool absent =
        error->domain == G_DBUS_ERROR &&
        (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
         error->code == G_DBUS_ERROR_UNKNOWN_METHOD || error->code == G_DBUS_ERROR_UNKNOWN_OBJECT ||
         error->code == G_DBUS_ERROR_UNKNOWN_INTERFACE);
    g_error_free(error);
    return {absent ? Outcome::absent : Outcome::refused};
}

Reply logind(const char* method, GVariant* parameters = nullptr) {
    return call(G_BUS_TYPE_SYSTEM, LOGIND, LOGIND_PATH, LOGIND_MANAGER, method, parameters);
}

std::uint64_t wall_clock_usec() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000;
}

}  // namespace

bool LogindPower::shutdown_command(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), SHUTDOWN);
    const auto exit_code = runner_->run(arguments, COMMAND_LIMIT);
    return exit_code && *exit_code == 0;
}

bool LogindPower::lock_session() {
    const char* session = std::getenv("XDG_SESSION_ID");
    // An empty id names the caller's own session.
    const Reply locked = logind("LockSession", g_variant_new("(s)", session ? session : ""));
    if (locked.outcome != Outcome::absent) return locked.outcome == Outcome::done;
    return call(G_BUS_TYPE_SESSION, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                "org.freedesktop.ScreenSaver", "Lock", nullptr)
               .outcome == Outcome::done;
}

bool LogindPower::suspend() {
    // Not interactive: nobody may be at the machine to answer an authentication prompt.
    return logind("Suspend", g_variant_new("(b)", FALSE)).outcome == Outcome::done;
}

bool LogindPower::displays_off() {
    if (!display_) return false;
    return display_->with([&](Display* display) {
        int event_base = 0, error_base = 0;
        if (!DPMSQueryExtension(display, &event_base, &error_base) || !DPMSCapable(display)) return false;
        DPMSEnable(display);
        DPMSForceLevel(display, DPMSModeOff);
        return display_->synced_without_error();
    });
}

bool LogindPower::shutdown_now() {
    const Reply reply = logind("PowerOff", g_variant_new("(b)", FALSE));
    if (reply.outcome != Outcome::absent) return reply.outcome == Outcome::done;
    return shutdown_command({"-h", "now"});
}

bool LogindPower::restart_now() {
    const Reply reply = logind("Reboot", g_variant_new("(b)", FALSE));
    if (reply.outcome != Outcome::absent) return reply.outcome == Outcome::done;
    return shutdown_command({"-r", "now"});
}

ShutdownCancel LogindPower::cancel_shutdown() {
    const Reply reply = logind("CancelScheduledShutdown");
    if (reply.outcome == Outcome::absent)
        return shutdown_command({"-c"}) ? ShutdownCancel::cancelled : ShutdownCancel::failed;
    if (reply.outcome != Outcome::done) return ShutdownCancel::failed;
    gboolean cancelled = FALSE;
    if (!g_variant_is_of_type(reply.value.get(), G_VARIANT_TYPE("(b)"))) return ShutdownCancel::failed;
    g_variant_get(reply.value.get(), "(b)", &cancelled);
    // logind answers whether a shutdown was pending.
    return cancelled ? ShutdownCancel::cancelled : ShutdownCancel::none_pending;
}

bool LogindPower::schedule_shutdown(std::uint64_t seconds, const std::string& message) {
    // The message logind shows the logged-in users; an older logind without it still shuts down.
    (void)logind("SetWallMessage", g_variant_new("(sb)", message.c_str(), TRUE));
    const std::uint64_t when = wall_clock_usec() + seconds * 1'000'000;
    const Reply reply = logind("ScheduleShutdown", g_variant_new("(st)", "poweroff", when));
    if (reply.outcome != Outcome::absent) return reply.outcome == Outcome::done;
    // The command counts in whole minutes: never earlier than asked.
    return shutdown_command({"-h", "+" + std::to_string((seconds + 59) / 60), message});
}

std::chrono::milliseconds LogindPower::uptime() const {
    timespec since_boot{};
    clock_gettime(CLOCK_BOOTTIME, &since_boot);
    return std::chrono::seconds(since_boot.tv_sec) +
           std::chrono::milliseconds(since_boot.tv_nsec / 1'000'000);
}

}  // namespace zm::platform::linux_power
