#include "desktop/quit.hpp"

#include "desktop/markers.hpp"
#include "desktop/toast.hpp"
#include "popup/popup_window.hpp"
#include "presence/worker.hpp"
#include "remote/remote.hpp"
#include "remote_screen/commands.hpp"
#include "support/session.hpp"

namespace zm::desktop {

StoppedWork stop_for_exit(App& app) {
    StoppedWork stopped{.support_session = app.support().active};
    presence::stop_presence(app);
    popup::destroy_popup_window(app);
    support::end_support_session(app, false);
    remote::stop_all_remote_activity(app);
    remote_screen::shutdown_screen_sharing(app);
    return stopped;
}

void resume_after_stop(App& app, const StoppedWork& stopped) {
    presence::resume_presence(app);
    remote::apply_lan_setting(app);
    remote::emit_remote_state(app);
    // The session ended without a word to the page, which would otherwise still show it.
    if (stopped.support_session) support::push_hud_state(app);
}

void quit_app(App& app) {
    (void)stop_for_exit(app);
    // A background update check waiting for its next pass ends now.
    app.runtime().request_stop();
    // From here on, closing the main window and losing the last window end the process.
    app.shared().exiting = true;
    (void)app.shell().window_state.save(shell::STATE_ALL);
    app.shell().control.exit(0);
}

void show_tray_notice_once(App& app) {
    const auto& dir = app.paths().data_dir;
    if (!dir || file_present(*dir / TRAY_TOLD_MARKER)) return;
    // Written first: a toast that fails is not tried again at every close.
    (void)write_marker(*dir, TRAY_TOLD_MARKER);
    Note notice;
    notice.title = "Zolmar is still here";
    notice.body =
        "It keeps running by the clock, so your notifications still come. Open it or quit it from its icon "
        "there.";
    (void)show_toast(app, notice);
}

}  // namespace zm::desktop
