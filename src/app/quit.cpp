#include "app/quit.hpp"

#include "desktop/shared.hpp"
#include "popup/popup_window.hpp"
#include "presence/worker.hpp"
#include "remote/remote.hpp"
#include "remote_screen/commands.hpp"
#include "remote_screen/support/session.hpp"

namespace zm::app {

void stop_for_exit(App& app) {
    presence::stop_presence(app);
    popup::destroy_popup_window(app);
    remote_screen::support::end_support_session(app, false);
    remote::stop_all_remote_activity(app);
    remote_screen::shutdown_screen_sharing(app);
}

void quit_app(App& app) {
    stop_for_exit(app);
    // A background update check waiting for its next pass ends now.
    app.runtime().request_stop();
    // From here on, closing the main window and losing the last window end the process.
    app.state<desktop::Shared>().exiting = true;
    (void)app.shell().window_state.save(shell::STATE_ALL);
    app.shell().control.exit(0);
}

}  // namespace zm::app
