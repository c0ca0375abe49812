#pragma once

#include "shell/app.hpp"

namespace zm::app {

// The stop steps of every way out (quit, and an update whose installer has started): presence,
// the pop-up, a support session, PC Remote with its held input, and screen sharing stop, so
// nothing keeps running or holds a key down. Callable from any thread.
void stop_for_exit(App& app);

// The one orderly way out: stops every subsystem's background activity, saves the window state
// and asks the shell to end the process with code 0. No stored setting changes.
void quit_app(App& app);

}  // namespace zm::app
