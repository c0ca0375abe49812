#include "app/setup.hpp"

#include <algorithm>

#include "app/tray_menu.hpp"
#include "base/url.hpp"
#include "desktop/deep_link.hpp"
#include "desktop/main_window.hpp"
#include "desktop/markers.hpp"
#include "desktop/shared.hpp"
#include "desktop/switches.hpp"
#include "desktop/toast.hpp"
#include "popup/popup_prefs.hpp"
#include "presence/bridge.hpp"
#include "presence/config_file.hpp"
#include "presence/worker.hpp"
#include "remote/remote.hpp"
#include "update/updates.hpp"

namespace zm::app {
namespace {

// A start right after an unattended update stays in the tray, as the update happened there.
constexpr std::uint64_t UPDATED_HIDDEN_MAX_AGE_S = 600;

bool hidden_start(App& app) {
    if (desktop::take_updated_hidden_marker(app, UPDATED_HIDDEN_MAX_AGE_S)) return true;
    return std::ranges::find(app.args(), desktop::HIDDEN_SWITCH) != app.args().end();
}

// Start at login is switched on once, at the first run; after that the user's choice stands.
void first_run(App& app) {
    const auto& dir = app.paths().data_dir;
    if (!dir || desktop::file_present(*dir / desktop::AUTOSTART_MARKER)) return;
    // Without the marker the next start tries again.
    if (app.shell().autostart.enable()) (void)desktop::write_marker(*dir, desktop::AUTOSTART_MARKER);
}

std::string start_route(App& app) {
    const auto urls = app.shell().deep_links.start_urls();
    if (!urls || urls->empty()) return "/";
    const auto url = parse_web_url(urls->front());
    if (!url) return "/";
    return desktop::parse_deep_link(*url).value_or("/");
}

}  // namespace

std::expected<void, std::string> setup_app(App& app) {
    const bool hidden = hidden_start(app);
    first_run(app);
    (void)app.shell().deep_links.register_schemes(app.context().deep_link_schemes());
    desktop::register_toast_app_id(app);
    popup::load_popup_prefs(app);
    presence::start_presence_bridge(app);
    presence::load_presence_config_at_startup(app);
    presence::start_presence_worker(app);
    remote::load_remote_config_at_startup(app);

    auto main = desktop::build_main_window(app, start_route(app));
    if (!main) return std::unexpected(main.error());
    if (!hidden) {
        (*main)->show();
        (*main)->focus();
    }
    if (auto tray = build_tray(app); !tray) return tray;

    std::weak_ptr<App> weak = app.weak_from_this();
    app.shell().deep_links.on_new_url([weak](const std::vector<std::string>& urls) {
        if (auto app = weak.lock()) desktop::handle_deep_link_event(*app, urls);
    });
    update::start_update_check_loop(app);
    return {};
}

bool on_run_event(App& app, const shell::RunEvent& event) {
    // Losing the last window asks to exit without a code; only an explicit exit may end the loop.
    return event.kind == shell::RunEvent::Kind::exit_requested && !event.exit_code &&
           !app.state<desktop::Shared>().exiting;
}

}  // namespace zm::app
