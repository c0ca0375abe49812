// The shutdown timer: set, extend, read and cancel a shutdown the system holds, with the timer
// the settings keep beside it. The two are kept in step only here: each schedule first replaces
// what the system holds, and a schedule that fails clears the stored timer.
#include "remote/timer_commands.hpp"

#include <cmath>

#include "remote/config_file.hpp"
#include "remote/lan_broadcast.hpp"
#include "remote/remote_args.hpp"
#include "remote/remote_command.hpp"
#include "remote/remote_state.hpp"
#include "remote/shutdown_timer.hpp"
#include "shell/app.hpp"

namespace zm::remote {
namespace {

constexpr std::uint64_t MIN_TIMER_S = 60;
constexpr std::uint64_t MAX_TIMER_S = 86400;
// A timer this far past its deadline is one the machine did not act on.
constexpr double OVERDUE_S = 120;

std::optional<std::uint64_t> timer_seconds(const Json& args) {
    const auto seconds = args::number(args, "seconds");
    if (!seconds || !std::isfinite(*seconds)) return std::nullopt;
    const double n = std::round(*seconds);
    if (n < static_cast<double>(MIN_TIMER_S) || n > static_cast<double>(MAX_TIMER_S)) return std::nullopt;
    return static_cast<std::uint64_t>(n);
}

RemoteCommandReply pick_a_time() {
    return refusal("Pick a time between 1 minute and 24 hours.");
}

// Replaces the stored timer and saves; answers the status clients see afterwards.
OrderedJson store_timer(App& app, std::optional<ShutdownTimer> timer) {
    const double now = now_epoch_seconds(app.clock());
    return app.state<RemoteState>().settings.with([&](RemoteSettings& settings) {
        settings.config.shutdown_timer = std::move(timer);
        save_remote_config(settings, app.clock());
        return shutdown_timer_status(settings.config.shutdown_timer, now);
    });
}

std::optional<ShutdownTimer> stored_timer(App& app) {
    return app.state<RemoteState>().settings.with(
        [](const RemoteSettings& s) { return s.config.shutdown_timer; });
}

// The status with "ok" and "message" added, after a change the phones and the main window see.
RemoteCommandReply changed(App& app, OrderedJson status, std::string_view message) {
    lan_broadcast(app.state<RemoteState>(), "shutdown_timer_update", status);
    status["message"] = message;
    return answer(std::move(status), true);
}

RemoteCommandReply timer_off(std::string_view message) {
    return {OrderedJson{{"active", false}, {"message", message}, {"ok", false}}};
}

RemoteCommandResult shutdown_timer_get(const RemoteCommand& c) {
    const double now = now_epoch_seconds(c.app.clock());
    OrderedJson status = c.app.state<RemoteState>().settings.with([&](RemoteSettings& settings) {
        auto& timer = settings.config.shutdown_timer;
        if (timer && now > timer->deadline_epoch_s + OVERDUE_S) {
            timer.reset();
            save_remote_config(settings, c.app.clock());
        }
        return shutdown_timer_status(timer, now);
    });
    return answer(std::move(status));
}

// The system is asked with only the timer lock held: a slow answer holds up other timer
// commands, never the rest of PC Remote.
RemoteCommandResult shutdown_timer_set(const RemoteCommand& c) {
    const auto n = timer_seconds(c.args);
    if (!n) return pick_a_time();
    std::lock_guard calls(c.app.state<RemoteState>().shutdown_calls);
    if (!schedule_shutdown(c.app.platform().power, *n)) {
        (void)store_timer(c.app, std::nullopt);
        return timer_off("The system would not schedule the shutdown.");
    }
    const double now = now_epoch_seconds(c.app.clock());
    OrderedJson status = store_timer(c.app, ShutdownTimer{now + static_cast<double>(*n), *n, now});
    return changed(c.app, std::move(status), "Shutdown in " + std::to_string(*n) + " s.");
}

RemoteCommandResult shutdown_timer_extend(const RemoteCommand& c) {
    const auto n = timer_seconds(c.args);
    if (!n) return pick_a_time();
    std::lock_guard calls(c.app.state<RemoteState>().shutdown_calls);
    const auto timer = stored_timer(c.app);
    if (!timer) return timer_off("No timer is running.");
    const double now = now_epoch_seconds(c.app.clock());
    const auto remaining =
        static_cast<std::uint64_t>(std::round(std::max(0.0, timer->deadline_epoch_s - now)));
    const std::uint64_t total = std::min(*n + remaining, MAX_TIMER_S);
    if (!schedule_shutdown(c.app.platform().power, total)) {
        (void)store_timer(c.app, std::nullopt);
        return timer_off("The system would not move the shutdown, so the timer is off.");
    }
    const std::uint64_t added = total > remaining ? total - remaining : 0;
    OrderedJson status =
        store_timer(c.app, ShutdownTimer{now + static_cast<double>(total), timer->duration_s + added, now});
    return changed(c.app, std::move(status), "Shutdown timer extended.");
}

// A cancel the system refuses leaves the shutdown pending, so the timer stays to show it.
RemoteCommandResult shutdown_timer_cancel(const RemoteCommand& c) {
    std::lock_guard calls(c.app.state<RemoteState>().shutdown_calls);
    if (stored_timer(c.app) && c.app.platform().power.cancel_shutdown() == platform::ShutdownCancel::failed) {
        const double now = now_epoch_seconds(c.app.clock());
        OrderedJson status = shutdown_timer_status(stored_timer(c.app), now);
        status["message"] = "The system would not cancel the shutdown; it is still scheduled.";
        status["ok"] = false;
        return RemoteCommandReply{std::move(status)};
    }
    return changed(c.app, store_timer(c.app, std::nullopt), "Shutdown timer cancelled.");
}

constexpr RemoteCommandEntry COMMANDS[] = {
    {"shutdown_timer_get", shutdown_timer_get},
    {"shutdown_timer_set", shutdown_timer_set},
    {"shutdown_timer_extend", shutdown_timer_extend},
    {"shutdown_timer_cancel", shutdown_timer_cancel},
};

}  // namespace

bool power_down_now(App& app, PowerDown kind) {
    std::lock_guard calls(app.state<RemoteState>().shutdown_calls);
    lan_broadcast(app.state<RemoteState>(), "shutdown_timer_update", store_timer(app, std::nullopt));
    platform::Power& power = app.platform().power;
    // Whatever was scheduled is superseded; a cancel with nothing pending is no failure.
    (void)power.cancel_shutdown();
    return kind == PowerDown::restart ? power.restart_now() : power.shutdown_now();
}

std::span<const RemoteCommandEntry> timer_commands() {
    return COMMANDS;
}

}  // namespace zm::remote
