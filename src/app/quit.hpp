#pragma once

#include "shell/app.hpp"

namespace zm::app {

// What the stop steps ended that cannot simply be started again.
struct StoppedWork {
    bool support_session = false;  // a support session was under way and has ended
};

// The stop steps of every way out (quit, and an update about to install): presence, the pop-up,
// a support session, PC Remote with its held input, and screen sharing stop, so nothing keeps
// running or holds a key down. Callable from any thread.
StoppedWork stop_for_exit(App& app);

// After stop steps whose way out did not happen (the installer could not be started), so that
// the program goes on as before: presence as its settings say, the LAN server when it is
// switched on, and the main window told of PC Remote's state and of a support session that
// ended. Callable from any thread but the loop's; it may wait a few seconds for presence.
void resume_after_stop(App& app, const StoppedWork& stopped);

// The one orderly way out: stops every subsystem's background activity, saves the window state
// and asks the shell to end the process with code 0. No stored setting changes.
void quit_app(App& app);

}  // namespace zm::app
