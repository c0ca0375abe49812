#include "app/startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/quit.hpp"
#include "base/fatal.hpp"
#include "desktop/deep_link.hpp"
#include "desktop/desktop_commands.hpp"
#include "desktop/shared.hpp"
#include "platform/thread.hpp"
#include "popup/popup_commands.hpp"
#include "popup/popup_state.hpp"
#include "presence/commands.hpp"
#include "presence/presence_state.hpp"
#include "remote/commands.hpp"
#include "remote/remote_state.hpp"
#include "remote_screen/commands.hpp"
#include "remote_screen/screen_capture_state.hpp"
#include "remote_screen/support/commands.hpp"
#include "remote_screen/support/local_activity.hpp"
#include "remote_screen/support/support_state.hpp"
#include "update/update_state.hpp"
#include "update/updates.hpp"

namespace zm::app {
namespace {

// The managed states in the order they are registered, each handed what it sets off in the
// subsystems above its own.
shell::ManagedStates create_states() {
    auto shared = std::make_shared<desktop::Shared>();
    shared->session_running = [](App& app) {
        return app.state<remote_screen::support::SupportState>().active || app.state<remote::RemoteState>().session_active;
    };
    shared->after_close_to_tray = update::install_after_close;

    auto updates = std::make_shared<update::UpdateState>();
    updates->stop_for_install = stop_for_exit;

    auto pc_remote = remote::new_remote_state();
    pc_remote->stop_screen_sharing = remote_screen::stop_screen_sharing;
    pc_remote->around_pointer_event = [](App& app, const std::function<void()>& send) {
        const remote_screen::support::InjectedPointerMove injected(app);
        send();
    };

    shell::ManagedStates states;
    states.add(std::move(shared));
    states.add(std::move(updates));
    states.add(std::make_shared<popup::PopupState>());
    states.add(presence::PresenceState::create());
    states.add(std::make_shared<remote_screen::support::SupportState>());
    states.add(std::move(pc_remote));
    states.add(remote_screen::build_screen_capture_state());
    return states;
}

}  // namespace

void connect_commands(desktop::CommandRegistry& registry) {
    // Each subsystem connects its handlers here as it lands.
    desktop::connect_desktop_commands(registry);
    update::connect_update_commands(registry);
    popup::connect_popup_commands(registry);
    presence::connect_presence_commands(registry);
    remote::connect_remote_commands(registry);
    remote_screen::connect_remote_screen_commands(registry);
    remote_screen::support::connect_support_commands(registry);
}

std::shared_ptr<App> build_application(shell::ShellServices services, platform::PlatformServices platform) {
    auto registry = std::make_shared<desktop::CommandRegistry>();
    connect_commands(*registry);
    return build_application(std::move(services), std::move(platform), std::move(registry));
}

std::shared_ptr<App> build_application(shell::ShellServices services, platform::PlatformServices platform,
                                       std::shared_ptr<const desktop::CommandRegistry> registry) {
    shell::ManagedStates states = create_states();

    std::optional<std::expected<config::AppContext, std::string>> built;
    auto thread = platform::run_on_sized_thread(
        "zolmar-context", CONTEXT_THREAD_STACK,
        [&built, assets = config::AssetTable::built_in()] { built = config::build_app_context(assets); });
    if (!thread) fatal("unable to create thread with 8MiB stack: " + thread.error());
    if (!built || !*built) {
        std::fprintf(stderr, "building the application context failed: %s\n",
                     built ? built->error().c_str() : "the context thread ended abnormally");
        std::_Exit(101);
    }

    auto app = std::make_shared<App>(std::move(services), std::move(platform), std::move(states),
                                     std::move(**built));
    // The bridge belongs to the app, so the dispatcher may refer to it without owning it.
    app->bridge().set_dispatcher(
        [registry, raw = app.get()](shell::Call& call) { return registry->invoke_handler(*raw, call); });

    // Requests from outside the windows: a later launch of the program, and a click on a toast.
    std::weak_ptr<App> weak = app;
    app->shell().single_instance.on_second_instance(
        [weak](const std::vector<std::string>& args, const std::string& cwd) {
            if (auto app = weak.lock()) desktop::on_second_instance(*app, args, cwd);
        });
    app->shell().notifier.on_activate([weak](const std::string& link) {
        if (auto app = weak.lock()) desktop::handle_deep_link_event(*app, {link});
    });
    return app;
}

}  // namespace zm::app
