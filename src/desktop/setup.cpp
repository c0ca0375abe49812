#include "desktop/setup.hpp"

#include <algorithm>

#include "config/build_settings.hpp"

namespace zm::desktop {

std::expected<void, std::string> setup_app(App& app) {
    const bool hidden = std::ranges::find(app.args(), "--hidden") != app.args().end();
    shell::WindowOptions main{
        .label = "main",
        .url = std::string(config::SITE) + "/?src=desktop&dv=" + std::string(config::APP_VERSION),
        .local = false,
        .title = "Zolmar",
        .inner_size = shell::LogicalSize{1180, 820},
        .min_inner_size = shell::LogicalSize{360, 540},
        .visible = false,
        .dark_theme = true,
        .background = shell::Rgba{11, 7, 16, 255},
    };
    auto window = app.windows().create(main);
    if (!window) return std::unexpected(window.error());
    if (!hidden) {
        (*window)->show();
        (*window)->focus();
    }
    return {};
}

bool on_run_event(App& app, const shell::RunEvent& event) {
    return event.kind == shell::RunEvent::Kind::exit_requested && !event.exit_code && !app.shared().exiting;
}

}  // namespace zm::desktop
