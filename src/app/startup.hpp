#pragma once

#include <memory>

#include "desktop/commands.hpp"
#include "shell/app.hpp"
#include "shell/services.hpp"

namespace zm::app {

inline constexpr std::size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;

// Connects every subsystem's command handlers that exist in this build.
void connect_commands(desktop::CommandRegistry& registry);

// The start of the process up to its event loop, on any backend: the managed states, the
// command dispatcher, the asset table and the application context (built on a thread of its
// own with an 8 MiB stack), and the application itself. A context that cannot be built ends
// the process.
std::shared_ptr<App> build_application(shell::ShellServices services, platform::PlatformServices platform);
// The same with a command registry of the caller's.
std::shared_ptr<App> build_application(shell::ShellServices services, platform::PlatformServices platform,
                                       std::shared_ptr<const desktop::CommandRegistry> commands);

}  // namespace zm::app
