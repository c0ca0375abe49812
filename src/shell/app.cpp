#include "shell/app.hpp"

namespace zm {

App::App(shell::ShellServices services, platform::PlatformServices platform, shell::ManagedStates states,
         config::AppContext context)
    : services_(std::move(services)),
      platform_(std::move(platform)),
      states_(std::move(states)),
      context_(std::move(context)),
      windows_(services_.window_backend),
      bridge_(context_.authority, windows_) {}

}  // namespace zm
