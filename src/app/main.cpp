// The program's entry on Linux: one instance per user, the GTK shell backend, the application,
// and the event loop on the main thread until an explicit exit.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <set>

#include <gtk/gtk.h>

#include "app/setup.hpp"
#include "app/startup.hpp"
#include "config/app_context.hpp"
#include "config/build_settings.hpp"
#include "platform/linux/linux_desktop.hpp"
#include "platform/linux/x11_screen.hpp"
#include "shell/gtk/dbus_notifier.hpp"
#include "shell/gtk/gtk_loop.hpp"
#include "shell/gtk/gtk_window.hpp"
#include "shell/gtk/gtk_window_state.hpp"
#include "shell/gtk/indicator_tray.hpp"
#include "shell/gtk/single_instance.hpp"
#include "shell/gtk/test_trust.hpp"
#include "shell/gtk/web_context.hpp"
#include "shell/gtk/xdg_facilities.hpp"
#include "shell/gtk/xdg_paths.hpp"

namespace {

using namespace zm;
using namespace zm::shell::gtk;

// Windows whose place is decided by the program each time, never by a saved state.
const std::set<std::string> WINDOW_STATE_DENY_LIST{"support-hud", "popup-note"};

std::string current_folder() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    const std::string identifier(config::IDENTIFIER);
    const XdgDirs dirs = xdg_dirs();
    const shell::Paths paths = application_paths(dirs, identifier);

    GtkEventLoop loop;
    // A later launch hands over its arguments before it touches the display.
    const auto instance_folder = dirs.runtime_dir ? dirs.runtime_dir : paths.data_dir;
    UnixSingleInstance instance(loop, instance_folder.value_or(std::filesystem::path()), identifier);
    if (instance_folder) {
        const auto role = instance.claim({args, current_folder()});
        if (role && *role == UnixSingleInstance::Role::handed_over) return 0;
        // Two instances would write the same settings and show two tray icons.
        if (!role && role.error().held_elsewhere) {
            std::fprintf(stderr, "Zolmar is already running but did not answer: %s\n",
                         role.error().text.c_str());
            return 1;
        }
    }

    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "Zolmar couldn't start: no display\n");
        return 1;
    }

    GtkControl control(loop);
    // Failing that, the web view still works; it only keeps its data less private.
    if (paths.local_data_dir) (void)make_private_folder(*paths.local_data_dir);
    WebContext web(loop,
                   paths.local_data_dir ? std::optional(*paths.local_data_dir / "webview") : std::nullopt);
    web.load_web_extension(web_extension_folder(), {std::string(config::SITE)});
    GtkWindowBackend windows(loop, web);
    GtkWindowStateStore window_state(loop, windows, paths.data_dir, WINDOW_STATE_DENY_LIST, shell::STATE_ALL);
    windows.set_state_restorer([&window_state](GtkShellWindow& window) { window_state.restore(window); });
    IndicatorTray tray(loop, paths.local_data_dir);
    const std::string program = executable_path();
    const std::string name(config::PRODUCT_NAME);
    XdgAutostart autostart(dirs.config_home, identifier, name, program);
    XdgDeepLinks deep_links(dirs.config_home, dirs.data_home, identifier, name, program,
                            {std::string(config::DEEP_LINK_SCHEME)}, args);
    instance.set_pre_handler(
        [&deep_links](const std::vector<std::string>& later) { deep_links.second_launch(later); });
    GioOpener opener;
    DbusNotifier notifier(loop, name,
                          paths.local_data_dir
                              ? std::optional((*paths.local_data_dir / "notify-icon.png").string())
                              : std::nullopt);

    shell::ShellServices services{.loop = loop,
                                  .control = control,
                                  .window_backend = windows,
                                  .tray = tray,
                                  .autostart = autostart,
                                  .deep_links = deep_links,
                                  .single_instance = instance,
                                  .opener = opener,
                                  .window_state = window_state,
                                  .notifier = notifier,
                                  .paths = paths,
                                  .args = args};
    if (const auto trust = test_trust()) {
        services.updater.trusted_certificate = trust->certificate_file;
        services.updater.trusted_hosts = trust->hosts;
    }
    platform::SystemClock clock;
    platform::LinuxDesktop linux_desktop;
    if (!linux_desktop.x11_error().empty())
        std::fprintf(stderr, "PC Remote cannot reach the desktop: %s\n", linux_desktop.x11_error().c_str());
    // A display without shared-memory images or XFixes leaves screen sharing without pixels.
    const auto screen = platform::linux_x11::X11Screen::open();
    const auto app = app::build_application(
        std::move(services), linux_desktop.services(clock, screen ? static_cast<platform::Screen&>(*screen)
                                                                  : platform::detached_screen()));

    web.set_assets(&app->context().assets);
    web.set_call_gate([raw = app.get()](const std::string& command, const std::string& label,
                                        const shell::PageOrigin& origin) {
        return raw->bridge().refusal(command, label, label, origin);
    });
    web.set_call_sink([raw = app.get()](shell::Call call) { raw->bridge().deliver(std::move(call)); });
    windows.set_on_window_gone([&control, raw = app.get()](const std::string& label, bool last) {
        raw->windows().remove(label);
        if (last) control.last_window_closed();
    });
    control.set_run_event_handler(
        [raw = app.get()](const shell::RunEvent& event) { return app::on_run_event(*raw, event); });
    instance.start();

    loop.post([raw = app.get()] {
        if (auto ready = app::setup_app(*raw); !ready) {
            std::fprintf(stderr, "Failed to setup app: %s\n", ready.error().c_str());
            std::fflush(stderr);
            std::_Exit(1);
        }
    });
    const int code = control.run();
    std::fflush(stdout);
    std::fflush(stderr);
    // Detached threads may still run: leave without destroying anything they use.
    std::_Exit(code);
}
