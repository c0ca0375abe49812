#include "remote/commands.hpp"

#include "desktop/commands.hpp"
#include "desktop/main_window.hpp"
#include "remote/config_file.hpp"
#include "remote/dispatcher.hpp"
#include "remote/held_input.hpp"
#include "remote/key_names.hpp"
#include "remote/lan_broadcast.hpp"
#include "remote/record_text.hpp"
#include "remote/remote_state.hpp"
#include "remote/session.hpp"
#include "remote/snapshot.hpp"
#include "shell/app.hpp"

namespace zm::remote {
namespace {

using Error = std::unexpected<std::string>;

bool from_main(std::string_view window) {
    return window == desktop::MAIN_WINDOW;
}

// Applies a change to the settings and saves them, all under the settings lock; the change may
// refuse with an error text, and then nothing is saved.
template <class F>
std::expected<void, std::string> change_settings(App& app, F change) {
    return app.state<RemoteState>().settings.with(
        [&](RemoteSettings& settings) -> std::expected<void, std::string> {
            if (auto refused = change(settings.config); !refused) return refused;
            save_remote_config(settings, app.clock());
            return {};
        });
}

// Screen and LAN access can be switched on only while PC Remote is on, and off at any time.
std::expected<void, std::string> set_access_switch(App& app, bool PersistedConfig::*access, bool on) {
    return change_settings(app, [&](PersistedConfig& c) -> std::expected<void, std::string> {
        if (on && !c.enabled) return Error("remote_disabled");
        c.*access = on;
        return {};
    });
}

}  // namespace

CommandReply remote_get_state(App& app, std::string_view window) {
    if (!from_main(window)) return Error("forbidden");
    return build_remote_snapshot(app);
}

CommandReply remote_set_enabled(App& app, std::string_view window, bool enabled) {
    if (!from_main(window)) return Error("forbidden");
    (void)change_settings(app, [&](PersistedConfig& c) -> std::expected<void, std::string> {
        c.enabled = enabled;
        if (!enabled) {
            c.screen_enabled = false;
            c.lan_enabled = false;
        }
        return {};
    });
    if (enabled) {
        apply_lan_setting(app);
    } else {
        stop_all_remote_activity(app);
    }
    return build_remote_snapshot(app);
}

CommandReply remote_set_screen(App& app, std::string_view window, bool screen_enabled) {
    if (!from_main(window)) return Error("forbidden");
    if (auto changed = set_access_switch(app, &PersistedConfig::screen_enabled, screen_enabled); !changed)
        return Error(changed.error());
    if (!screen_enabled) app.state<RemoteState>().stop_screen_sharing(app);
    return build_remote_snapshot(app);
}

CommandReply remote_set_lan(App& app, std::string_view window, bool lan_enabled) {
    if (!from_main(window)) return Error("forbidden");
    if (auto changed = set_access_switch(app, &PersistedConfig::lan_enabled, lan_enabled); !changed)
        return Error(changed.error());
    apply_lan_setting(app);
    return build_remote_snapshot(app);
}

CommandReply remote_set_settings(App& app, std::string_view window, std::string_view input_device) {
    if (!from_main(window)) return Error("forbidden");
    const std::string mode = folded_word(input_device);
    if (mode != "native" && mode != "virtual") return Error("invalid_input_device");
    (void)change_settings(app, [&](PersistedConfig& c) -> std::expected<void, std::string> {
        c.input_device = mode;
        return {};
    });
    lan_broadcast(app.state<RemoteState>(), "settings_update",
                  OrderedJson{{"input_device", mode}, {"virtual_device_tag", virtual_device_tag_text()}});
    return build_remote_snapshot(app);
}

CommandReply remote_session_state(App& app, std::string_view window, std::optional<bool> active) {
    if (!from_main(window)) return Error("forbidden");
    RemoteState& state = app.state<RemoteState>();
    if (active == false) {
        state.cloud_active = false;
        release_client_input(app, std::string(CLOUD_CLIENT));
        app.state<RemoteState>().stop_screen_sharing(app);
        sync_session_active(app);
    } else if (active == true) {
        if (!remote_usable(state)) return Error("remote_disabled");
        state.cloud_active = true;
        sync_session_active(app);
    }
    return remote_session_status(app);
}

CommandReply remote_exec(App& app, std::string_view window, const Json& command) {
    if (!from_main(window)) return Error("forbidden");
    return handle_remote_message(app, std::string(CLOUD_CLIENT), command);
}

CommandReply remote_stop_all(App& app, std::string_view window) {
    if (!from_main(window)) return Error("forbidden");
    kill_remote_session(app, false);
    return build_remote_snapshot(app);
}

void connect_remote_commands(desktop::CommandRegistry& registry) {
    using desktop::Invocation;
    auto label = [](const Invocation& c) -> std::string_view { return c.window->label(); };
    registry.connect("remote_get_state", [=](const Invocation& c) {
        return desktop::reply_with(remote_get_state(c.app, label(c)));
    });
    registry.connect("remote_set_enabled", [=](const Invocation& c) {
        return desktop::reply_with(remote_set_enabled(c.app, label(c), c.args.get<bool>("enabled")));
    });
    registry.connect("remote_set_screen", [=](const Invocation& c) {
        return desktop::reply_with(remote_set_screen(c.app, label(c), c.args.get<bool>("screenEnabled")));
    });
    registry.connect("remote_set_lan", [=](const Invocation& c) {
        return desktop::reply_with(remote_set_lan(c.app, label(c), c.args.get<bool>("lanEnabled")));
    });
    registry.connect("remote_set_settings", [=](const Invocation& c) {
        return desktop::reply_with(
            remote_set_settings(c.app, label(c), c.args.get<std::string>("inputDevice")));
    });
    registry.connect("remote_session_state", [=](const Invocation& c) {
        return desktop::reply_with(remote_session_state(c.app, label(c), c.args.opt<bool>("active")));
    });
    registry.connect("remote_exec", [=](const Invocation& c) {
        return desktop::reply_with(remote_exec(c.app, label(c), c.args.get<Json>("cmdJson")));
    });
    registry.connect("remote_stop_all", [=](const Invocation& c) {
        return desktop::reply_with(remote_stop_all(c.app, label(c)));
    });
}

}  // namespace zm::remote
