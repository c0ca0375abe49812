#include "remote/session.hpp"

#include <cstdio>
#include <system_error>
#include <thread>

#include "desktop/main_window.hpp"
#include "remote/config_file.hpp"
#include "remote/held_input.hpp"
#include "remote/injection.hpp"
#include "remote/lan/lan_server.hpp"
#include "remote/remote_state.hpp"
#include "remote/snapshot.hpp"
#include "shell/app.hpp"

namespace zm::remote {
namespace {

constexpr auto RUN_RELEASE_WAIT = std::chrono::milliseconds(250);
constexpr const char* KILLED_SCRIPT = "window.dispatchEvent(new CustomEvent('zm-remote-killed'))";

void start_kill_chord_watcher(App& app, std::uint64_t generation) {
    try {
        std::thread([app = app.shared_from_this(), generation] {
            watch_kill_chord(app, generation);
        }).detach();
    } catch (const std::system_error& error) {
        // The session goes on without its kill chord; the tray item and the page still end it.
        std::fprintf(stderr, "PC Remote: the kill-chord watcher could not start: %s\n", error.what());
    }
}

}  // namespace

bool remote_usable(RemoteState& state) {
    return state.settings.with([](const RemoteSettings& s) { return s.config.enabled; });
}

bool screen_usable(RemoteState& state) {
    return state.settings.with(
        [](const RemoteSettings& s) { return s.config.enabled && s.config.screen_enabled; });
}

bool screen_usable(App& app) {
    return screen_usable(app.state<RemoteState>());
}

void set_tray_stop_item(App& app, std::shared_ptr<shell::MenuItem> item) {
    app.state<RemoteState>().tray_stop_item.set(std::move(item));
    refresh_tray_stop_item(app);
}

void refresh_tray_stop_item(App& app) {
    RemoteState& state = app.state<RemoteState>();
    const bool enabled = state.session_active || state.lan.running || remote_usable(state);
    state.tray_stop_item.with([enabled](const std::shared_ptr<shell::MenuItem>& item) {
        if (item) item->set_enabled(enabled);
    });
}

void sync_session_active(App& app) {
    RemoteState& state = app.state<RemoteState>();
    const bool active = state.cloud_active || state.lan.clients > 0;
    const bool was_active = state.session_active.exchange(active);
    if (active && !was_active) {
        start_kill_chord_watcher(app, ++state.session_generation);
    } else if (was_active && !active) {
        ++state.session_generation;
    }
    refresh_tray_stop_item(app);
    desktop::refresh_main_window_visibility(app);
}

void watch_kill_chord(const std::shared_ptr<App>& app, std::uint64_t generation) {
    RemoteState& state = app->state<RemoteState>();
    for (;;) {
        std::this_thread::sleep_for(KILL_CHORD_POLL);
        if (!state.session_active || state.session_generation != generation) return;
        if (is_kill_chord_down(*app)) {
            kill_remote_session(*app, true);
            return;
        }
    }
}

void stop_all_remote_activity(App& app) {
    RemoteState& state = app.state<RemoteState>();
    state.cloud_active = false;
    state.session_active = false;
    ++state.session_generation;
    state.runs->stop_runs();
    // A run lets go of its keys as soon as it is woken; waiting for it means a quit right after
    // this never leaves a key down.
    (void)state.runs->wait_until_idle(RUN_RELEASE_WAIT);
    lan::stop_lan_server(app);
    release_all_held_input(app);
    state.stop_screen_sharing(app);
    refresh_tray_stop_item(app);
    desktop::refresh_main_window_visibility(app);
}

void kill_remote_session(App& app, bool notify) {
    app.state<RemoteState>().settings.with([&](RemoteSettings& settings) {
        settings.config.enabled = false;
        settings.config.screen_enabled = false;
        settings.config.lan_enabled = false;
        save_remote_config(settings, app.clock());
    });
    stop_all_remote_activity(app);
    emit_remote_state(app);
    if (!notify) return;
    if (auto main = app.windows().find(std::string(desktop::MAIN_WINDOW))) main->eval(KILLED_SCRIPT);
}

void emit_remote_state(App& app) {
    desktop::dispatch_main_event(app, "zm-remote-state", build_remote_snapshot(app));
}

void apply_lan_setting(App& app) {
    RemoteState& state = app.state<RemoteState>();
    const bool wanted =
        state.settings.with([](const RemoteSettings& s) { return s.config.enabled && s.config.lan_enabled; });
    if (!wanted) {
        if (state.lan.running) lan::stop_lan_server(app);
    } else if (!state.lan.running) {
        // The switch stays as the user set it; the server simply stays off until the next try.
        if (auto started = lan::start_lan_server(app); !started)
            std::fprintf(stderr, "PC Remote: the LAN server could not start: %s\n", started.error().c_str());
    }
    refresh_tray_stop_item(app);
    sync_session_active(app);
}

}  // namespace zm::remote
