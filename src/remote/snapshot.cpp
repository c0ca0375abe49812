#include "remote/snapshot.hpp"

#include "remote/config_file.hpp"
#include "remote/key_names.hpp"
#include "remote/lan/lan_server.hpp"
#include "remote/record_writers.hpp"
#include "remote/remote_state.hpp"
#include "remote/shutdown_timer.hpp"
#include "shell/app.hpp"

namespace zm::remote {
namespace {

// A timer this far past its deadline is one the machine did not act on; it is only clutter.
constexpr double STALE_TIMER_S = 120;

}  // namespace

OrderedJson build_remote_snapshot(App& app) {
    RemoteState& state = app.state<RemoteState>();
    const double now = now_epoch_seconds(app.clock());
    return state.settings.with([&](RemoteSettings& settings) {
        PersistedConfig& c = settings.config;
        if (c.shutdown_timer && now > c.shutdown_timer->deadline_epoch_s + STALE_TIMER_S) {
            c.shutdown_timer.reset();
            save_remote_config(settings, app.clock());
        }
        return OrderedJson{
            {"enabled", c.enabled},
            {"screenEnabled", c.enabled && c.screen_enabled},
            {"lanEnabled", c.lan_enabled},
            {"sessionActive", state.session_active.load()},
            {"inputDevice", c.input_device},
            {"virtualDeviceTag", virtual_device_tag_text()},
            {"macros", serialize_macros(c.macros)},
            {"decks", c.decks ? serialize_game_decks(*c.decks) : OrderedJson::array()},
            {"shortcuts", serialize_shortcuts(c.shortcuts)},
            {"shutdownTimer", shutdown_timer_status(c.shutdown_timer, now)},
            {"lan", lan::lan_info_snapshot(state.lan)},
        };
    });
}

OrderedJson remote_session_status(App& app) {
    RemoteState& state = app.state<RemoteState>();
    return state.settings.with([&](const RemoteSettings& settings) {
        const PersistedConfig& c = settings.config;
        return OrderedJson{
            {"active", state.session_active.load()},
            {"cloudActive", state.cloud_active.load()},
            {"lanClients", state.lan.clients.load()},
            {"lanRunning", state.lan.running.load()},
            {"enabled", c.enabled},
            {"screenEnabled", c.enabled && c.screen_enabled},
            {"inputDevice", c.input_device},
        };
    });
}

}  // namespace zm::remote
