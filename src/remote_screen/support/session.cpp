#include "remote_screen/support/session.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

#include "base/utf8.hpp"
#include "desktop/main_window.hpp"
#include "remote/injection.hpp"
#include "remote_screen/screen_input.hpp"
#include "remote_screen/support/hud_window.hpp"
#include "remote_screen/support/support_state.hpp"
#include "shell/app.hpp"

namespace zm::remote_screen::support {
namespace {

constexpr const char* KILLED_SCRIPT = "window.dispatchEvent(new CustomEvent('zm-support-killed'))";
constexpr std::string_view DEFAULT_HELPER_NAME = "Friend";

std::size_t hud_monitor_index(const std::vector<remote_screen::MonitorInfo>& monitors) {
    const auto primary = std::ranges::find_if(monitors, &remote_screen::MonitorInfo::primary);
    return primary == monitors.end() ? 0 : static_cast<std::size_t>(primary - monitors.begin());
}

void run_watchdog(const std::shared_ptr<App>& app, std::uint64_t generation) {
    do {
        std::this_thread::sleep_for(WATCHDOG_PERIOD);
    } while (support_watchdog_round(*app, generation));
}

}  // namespace

std::expected<void, std::string> start_detached_thread(std::function<void()> f) {
    try {
        std::thread(std::move(f)).detach();
        return {};
    } catch (const std::system_error& error) {
        return std::unexpected(error.what());
    }
}

std::string clean_helper_name(std::string_view name) {
    std::string out;
    std::size_t kept = 0;
    for (char32_t c : utf8::decode(name)) {
        if (kept == HELPER_NAME_MAX) break;
        // Each of these can hide or reorder what the user reads as the helper's name.
        if (utf8::is_control(c) || utf8::is_format(c)) continue;
        utf8::append(out, c);
        ++kept;
    }
    return out.empty() ? std::string(DEFAULT_HELPER_NAME) : out;
}

remote_screen::HudState snapshot_hud_state(App& app) {
    SupportState& state = app.state<SupportState>();
    const auto now = app.clock().monotonic_now();
    return state.session.with([&](const std::optional<SupportSession>& session) {
        remote_screen::HudState hud;
        if (!session) return hud;
        hud.active = true;
        hud.helper_name = session->helper_name;
        hud.armed = state.armed;
        hud.clip_allowed = state.clip_allowed;
        hud.local_pause = session->pause_until && now < *session->pause_until;
        hud.selected_monitor = session->selected_monitor;
        hud.monitors = session->monitors;
        return hud;
    });
}

std::string hud_state_script(const remote_screen::HudState& state) {
    return "window.__setHudState&&window.__setHudState(" +
           to_script_literal(remote_screen::write_hud_state(state)) + ")";
}

void push_hud_state(App& app) {
    const remote_screen::HudState state = snapshot_hud_state(app);
    if (auto hud = app.windows().find(std::string(HUD_WINDOW))) hud->eval(hud_state_script(state));
    desktop::dispatch_main_event(app, "zm-support-hud-state", remote_screen::write_hud_state(state));
}

std::optional<remote_screen::MappedPoint> map_helper_point(App& app, const SupportSession& session, double fx,
                                                           double fy) {
    if (session.monitors.empty()) return std::nullopt;
    const std::uint64_t selected = session.selected_monitor;
    const auto& m = session.monitors[selected < session.monitors.size() ? selected : 0];
    return remote_screen::map_input_point(fx, fy, {m.left, m.top, m.width, m.height},
                                          remote_screen::virtual_screen_rect(app.platform().pointer));
}

void release_support_input(App& app, SupportSession& session) {
    remote_screen::ScreenInjector injector = remote_screen::screen_injector_for(app);
    injector.release_keys(session.held_keys);
    if (session.held_buttons != 0) {
        if (const auto centre = map_helper_point(app, session, 0.5, 0.5))
            injector.release_buttons(session.held_buttons, centre->ax, centre->ay);
    }
    session.held_buttons = 0;
}

void clear_support_session(App& app) {
    SupportState& state = app.state<SupportState>();
    state.armed = false;
    state.clip_allowed = false;
    state.active = false;
    ++state.generation;
    remote_screen::release_capture_session(state.capture);
    state.session.with([&](std::optional<SupportSession>& session) {
        if (!session) return;
        release_support_input(app, *session);
        session.reset();
    });
}

namespace {

void end_on_loop(App& app, bool notify) {
    clear_support_session(app);
    close_support_hud(app);
    desktop::refresh_main_window_visibility(app);
    if (!notify) return;
    if (auto main = app.windows().find(std::string(desktop::MAIN_WINDOW))) main->eval(KILLED_SCRIPT);
}

// The session of `generation` ends only while it is still the current one: a watchdog that saw
// the kill chord must not end a session started after that.
void end_if_current(App& app, std::uint64_t generation, bool notify) {
    app.loop().call([&] {
        if (app.state<SupportState>().generation == generation) end_on_loop(app, notify);
    });
}

std::expected<remote_screen::HudState, std::string> start_on_loop(App& app, std::string_view helper_name) {
    SupportState& state = app.state<SupportState>();
    clear_support_session(app);
    auto monitors = remote_screen::list_monitors(app.platform().screen, app.platform().pointer);
    const std::size_t hud_monitor = hud_monitor_index(monitors);
    const remote_screen::MonitorInfo on = monitors[hud_monitor];
    const std::uint64_t generation = ++state.generation;
    state.session.set(SupportSession{
        .helper_name = clean_helper_name(helper_name),
        .monitors = std::move(monitors),
        .last_refill = app.clock().monotonic_now(),
        .selected_monitor = hud_monitor,
    });
    state.armed = false;
    state.clip_allowed = false;
    state.active = true;
    desktop::refresh_main_window_visibility(app);

    if (auto opened = open_support_hud(app, on); !opened) {
        end_on_loop(app, false);
        return std::unexpected(std::move(opened.error()));
    }
    // No session runs without its kill chord: when the watchdog cannot start, the session ends.
    auto started =
        state.start_thread([app = app.shared_from_this(), generation] { run_watchdog(app, generation); });
    if (!started) {
        end_on_loop(app, false);
        return std::unexpected("watchdog_start_failed: " + started.error());
    }
    push_hud_state(app);
    return snapshot_hud_state(app);
}

}  // namespace

// Starts and ends run one at a time on the loop thread, which opens and closes the HUD window
// anyway: two starts, or a start and an end, never interleave, and none of them holds a lock the
// loop might wait for (the quit ends the session from the loop itself).
void end_support_session(App& app, bool notify) {
    app.loop().call([&] { end_on_loop(app, notify); });
}

std::expected<remote_screen::HudState, std::string> start_support_session(App& app,
                                                                          std::string_view helper_name) {
    return app.loop().call([&] { return start_on_loop(app, helper_name); });
}

std::expected<remote_screen::HudState, std::string> apply_hud_action(App& app, std::string_view action) {
    SupportState& state = app.state<SupportState>();
    if (action == "arm") {
        if (state.active) {
            state.armed = true;
            state.session.with([](std::optional<SupportSession>& session) {
                if (!session) return;
                session->pause_until.reset();
                session->has_last_point = false;
            });
        }
    } else if (action == "pause") {
        state.armed = false;
        state.session.with([&](std::optional<SupportSession>& session) {
            if (session) release_support_input(app, *session);
        });
    } else if (action == "toggle_clip") {
        if (state.active) state.clip_allowed = !state.clip_allowed;
    } else if (action == "stop") {
        end_support_session(app, true);
        return remote_screen::HudState{};
    } else {
        return std::unexpected("bad_action");
    }
    push_hud_state(app);
    return snapshot_hud_state(app);
}

std::expected<remote_screen::HudState, std::string> select_support_monitor(App& app, std::uint64_t index) {
    SupportState& state = app.state<SupportState>();
    auto chosen =
        state.session.with([&](std::optional<SupportSession>& session) -> std::expected<void, std::string> {
            if (!session) return std::unexpected("no_session");
            if (index >= session->monitors.size()) return std::unexpected("bad_monitor");
            session->selected_monitor = index;
            session->has_last_point = false;
            return {};
        });
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    push_hud_state(app);
    return snapshot_hud_state(app);
}

bool support_watchdog_round(App& app, std::uint64_t generation) {
    SupportState& state = app.state<SupportState>();
    if (!state.active || state.generation != generation) return false;
    if (remote::is_kill_chord_down(app)) {
        end_if_current(app, generation, true);
        return false;
    }
    const auto now = app.clock().monotonic_now();
    const bool pause_over = state.session.with([&](std::optional<SupportSession>& session) {
        // A start bumps the generation before it stores its session, so under this lock a
        // matching generation means the session at hand is this watchdog's own.
        if (state.generation != generation) return false;
        if (!session || !session->pause_until || now < *session->pause_until) return false;
        session->pause_until.reset();
        session->has_last_point = false;
        return true;
    });
    if (pause_over) push_hud_state(app);
    return true;
}

}  // namespace zm::remote_screen::support
