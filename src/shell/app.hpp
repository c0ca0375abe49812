#pragma once

#include <memory>
#include <string>
#include <vector>

#include "config/app_context.hpp"
#include "platform/services.hpp"
#include "shell/bridge.hpp"
#include "shell/managed_states.hpp"
#include "shell/runtime.hpp"
#include "shell/services.hpp"

namespace zm {

// The running application as every subsystem sees it: the context, the shell's services, the
// runtime and the managed states, each looked up by its type. Lives until the process ends;
// threads that outlive a call keep it through shared_from_this().
class App : public std::enable_shared_from_this<App> {
public:
    App(shell::ShellServices services, platform::PlatformServices platform, shell::ManagedStates states,
        config::AppContext context);
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    const config::AppContext& context() const { return context_; }
    shell::EventLoop& loop() const { return services_.loop; }
    // The shell's facilities: tray, start at login, deep links, opener, window state, ...
    const shell::ShellServices& shell() const { return services_; }
    const platform::PlatformServices& platform() const { return platform_; }
    shell::WindowRegistry& windows() { return windows_; }
    shell::Runtime& runtime() { return runtime_; }
    platform::Clock& clock() const { return platform_.clock; }
    const shell::Paths& paths() const { return services_.paths; }
    const std::vector<std::string>& args() const { return services_.args; }
    shell::CommandBridge& bridge() { return bridge_; }

    template <class State>
    State& state() const {
        return states_.get<State>();
    }
    // For a thread that must still reach a state after it has let go of the application.
    template <class State>
    std::shared_ptr<State> state_owner() const {
        return states_.owner<State>();
    }

private:
    shell::ShellServices services_;
    platform::PlatformServices platform_;
    shell::ManagedStates states_;
    config::AppContext context_;
    shell::WindowRegistry windows_;
    shell::CommandBridge bridge_;
    shell::Runtime runtime_;
};

}  // namespace zm
