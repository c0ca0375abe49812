#include "presence/commands.hpp"

#include <optional>

#include "desktop/commands.hpp"
#include "desktop/main_window.hpp"
#include "platform/thread.hpp"
#include "presence/bridge.hpp"
#include "presence/config_file.hpp"
#include "presence/presence_state.hpp"
#include "presence/scan.hpp"
#include "presence/snapshot.hpp"
#include "presence/worker.hpp"
#include "shell/app.hpp"

namespace zm::presence {
namespace {

// The job saves a small file and scans the desktop; it needs no more stack than that.
constexpr std::size_t MTA_THREAD_STACK = 1024 * 1024;

// The job runs on presence's named thread, waited for from the runtime's pool for blocking work
// so that a long scan never holds up the task pool.
CommandReply on_presence_thread(App& app, std::function<OrderedJson()> job) {
    return app.runtime()
        .run_blocking([job = std::move(job)] { return run_on_presence_mta_thread(job); })
        .get();
}

}  // namespace

CommandReply presence_set_config(App& app, std::string_view window, const PresenceConfigIn& config,
                                 const PresenceConfigIn& top_level) {
    if (window != desktop::MAIN_WINDOW) return std::unexpected("forbidden");
    start_presence_bridge(app);
    const bool enabled = app.state<PresenceState>().config.with([&](PresenceConfig& stored) {
        stored = normalize_presence_config(merge_presence_config(stored, config, top_level));
        return stored.enabled;
    });
    return on_presence_thread(app, [&app, enabled] { return apply_presence_config_job(app, enabled); });
}

OrderedJson apply_presence_config_job(App& app, bool enabled) {
    save_presence_config(app);
    if (enabled) {
        start_presence_worker(app);
        presence_tick(app);
    } else {
        app.state<PresenceState>().recent_apps.set({});
        withdraw_presence_activity(app);
        scan_presence(app, false);
    }
    return build_presence_snapshot(app.state<PresenceState>(), app.clock().monotonic_now());
}

CommandReply presence_get_state(App& app, std::string_view window) {
    if (window != desktop::MAIN_WINDOW) return std::unexpected("forbidden");
    start_presence_bridge(app);
    start_presence_worker(app);
    return build_presence_snapshot(app.state<PresenceState>(), app.clock().monotonic_now());
}

CommandReply presence_discover(App& app, std::string_view window) {
    if (window != desktop::MAIN_WINDOW) return std::unexpected("forbidden");
    start_presence_bridge(app);
    return on_presence_thread(app, [&app] {
        scan_presence(
            app, app.state<PresenceState>().config.with([](const PresenceConfig& c) { return c.enabled; }));
        return build_presence_snapshot(app.state<PresenceState>(), app.clock().monotonic_now());
    });
}

std::expected<OrderedJson, std::string> run_on_presence_mta_thread(std::function<OrderedJson()> job) {
    std::optional<OrderedJson> result;
    const auto ran =
        platform::run_on_sized_thread("zolmar-presence-mta", MTA_THREAD_STACK, [&] { result = job(); });
    if (!ran) return std::unexpected("spawn mta thread failed: " + ran.error());
    return std::move(*result);
}

void connect_presence_commands(desktop::CommandRegistry& registry) {
    using desktop::Invocation;
    registry.connect("presence_get_state", [](const Invocation& c) {
        return desktop::reply_with(presence_get_state(c.app, c.window->label()));
    });
    registry.connect("presence_discover", [](const Invocation& c) {
        return desktop::reply_with(presence_discover(c.app, c.window->label()));
    });
    registry.connect(
        "presence_set_config",
        [](const Invocation& c) {
            const PresenceConfigIn top_level{
                .enabled = c.args.opt<bool>("enabled"),
                .allowed_apps = c.args.opt<std::vector<std::string>>("allowedApps"),
                .hidden_apps = c.args.opt<std::vector<std::string>>("hiddenApps"),
                .custom_rules = c.args.opt<std::vector<CustomAppRule>>("customRules"),
            };
            const auto config = c.args.opt<PresenceConfigIn>("config").value_or(PresenceConfigIn{});
            return desktop::reply_with(presence_set_config(c.app, c.window->label(), config, top_level));
        },
        {
            {"config", desktop::record_reader<PresenceConfigIn>(read_presence_config_in)},
            {"customRules", desktop::record_reader<std::vector<CustomAppRule>>(read_custom_app_rules)},
        });
}

}  // namespace zm::presence
