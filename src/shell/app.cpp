#include "shell/app.hpp"

namespace zm {

ManagedStates ManagedStates::create() {
    ManagedStates states;
    states.shared = std::make_shared<desktop::Shared>();
    states.popup = std::make_shared<popup::PopupState>();
    states.presence = presence::PresenceState::create();
    states.support = std::make_shared<support::SupportState>();
    states.remote = remote::new_remote_state();
    states.screen = remote_screen::build_screen_capture_state();
    return states;
}

App::App(shell::ShellServices services, platform::PlatformServices platform, ManagedStates states,
         config::AppContext context)
    : services_(std::move(services)),
      platform_(std::move(platform)),
      states_(std::move(states)),
      context_(std::move(context)),
      windows_(services_.window_backend),
      bridge_(context_.authority, windows_) {}

}  // namespace zm
