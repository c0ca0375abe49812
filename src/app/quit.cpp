#include "app/quit.hpp"

#include "desktop/shared.hpp"
#include "popup/popup_window.hpp"
#include "presence/worker.hpp"
#include "remote/remote.hpp"
#include "remote_screen/commands.hpp"
#include "remote_screen/support/session.hpp"
#include "remote_screen/support/support_state.hpp"

namespace zm::app {

StoppedWork stop_for_exit(App& app) {
    StoppedWork stopped{.support_session = app.state<remote_screen::support::SupportState>().active};
    presence::stop_presence(app);
    popup::destroy_popup_window(app);
    remote_screen::support::end_support_session(app, false);
    remote::stop_all_remote_activity(app);
    remote_screen::shutdown_screen_sharing(app);
    return stopped;
}

void resume_after_stop(App& app, const StoppedWork& stopped) {
    presence::resume_presence(app);
    remote::apply_lan_setting(app);
    remote::emit_remote_state(app);
    // The session ended without a word to the page, which would otherwise still show it.
    if (stopped.support_session) remote_screen::support::push_hud_state(app);
}

void quit_app(App& app) {
    (void)stop_for_exit(app);
    // A background update check waiting for its next pass ends now.
    app.runtime().request_stop();
    // From here on, closing the main window and losing the last window end the process.
    app.state<desktop::Shared>().exiting = true;
    (void)app.shell().window_state.save(shell::STATE_ALL);
    app.shell().control.exit(0);
}

}  // namespace zm::app
