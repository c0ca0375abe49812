#pragma once

#include <memory>
#include <string>
#include <vector>

#include "config/app_context.hpp"
#include "desktop/shared.hpp"
#include "platform/services.hpp"
#include "popup/popup_state.hpp"
#include "presence/presence_state.hpp"
#include "remote/remote_state.hpp"
#include "remote_screen/screen_capture_state.hpp"
#include "shell/bridge.hpp"
#include "shell/runtime.hpp"
#include "shell/services.hpp"
#include "support/support_state.hpp"

namespace zm {

// The six managed states, one of each per process, created before the application is built.
struct ManagedStates {
    std::shared_ptr<desktop::Shared> shared;
    std::shared_ptr<popup::PopupState> popup;
    std::shared_ptr<presence::PresenceState> presence;
    std::shared_ptr<support::SupportState> support;
    std::shared_ptr<remote::RemoteState> remote;
    std::shared_ptr<remote_screen::ScreenCaptureState> screen;

    // Created in the order the program registers them.
    static ManagedStates create();
};

// The running application as every subsystem sees it: the context, the shell's services, the
// runtime and the managed states. Lives until the process ends; threads that outlive a call
// keep it through shared_from_this().
class App : public std::enable_shared_from_this<App> {
public:
    App(shell::ShellServices services, platform::PlatformServices platform, ManagedStates states,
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

    desktop::Shared& shared() const { return *states_.shared; }
    popup::PopupState& popup() const { return *states_.popup; }
    presence::PresenceState& presence() const { return *states_.presence; }
    // For a thread that must still mark presence's state after it has let go of the application.
    std::shared_ptr<presence::PresenceState> presence_owner() const { return states_.presence; }
    support::SupportState& support() const { return *states_.support; }
    remote::RemoteState& remote() const { return *states_.remote; }
    remote_screen::ScreenCaptureState& screen() const { return *states_.screen; }

private:
    shell::ShellServices services_;
    platform::PlatformServices platform_;
    ManagedStates states_;
    config::AppContext context_;
    shell::WindowRegistry windows_;
    shell::CommandBridge bridge_;
    shell::Runtime runtime_;
};

}  // namespace zm
