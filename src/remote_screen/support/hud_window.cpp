#include "remote_screen/support/hud_window.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "remote_screen/support/session.hpp"
#include "remote_screen/support/support_state.hpp"
#include "shell/app.hpp"

namespace zm::remote_screen::support {
namespace {

constexpr double MIN_SCALE = 0.25;  // excluded
constexpr double MAX_SCALE = 8;
constexpr shell::Rgba HUD_BACKGROUND{18, 11, 16, 255};

// Halves away from zero, saturated to 32 bits.
std::int32_t scaled(double logical, double scale) {
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(std::round(logical * scale), lo, hi));
}

std::int32_t centred_left(const remote_screen::MonitorInfo& monitor, std::int32_t width) {
    const std::int64_t left = monitor.left + (static_cast<std::int64_t>(monitor.width) - width) / 2;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(left, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

std::shared_ptr<shell::Window> find_hud(App& app) {
    return app.windows().find(std::string(HUD_WINDOW));
}

void place(shell::Window& window, const remote_screen::MonitorInfo& monitor) {
    const HudGeometry g = hud_window_geometry(monitor, window.scale_factor());
    window.set_physical_size({g.width, g.height});
    window.set_physical_position({g.x, g.y});
}

}  // namespace

HudGeometry hud_window_geometry(const remote_screen::MonitorInfo& monitor, double scale) {
    const double s = std::isfinite(scale) && scale > MIN_SCALE && scale <= MAX_SCALE ? scale : 1.0;
    HudGeometry g{.width = scaled(HUD_WIDTH, s), .height = scaled(HUD_HEIGHT, s)};
    g.x = centred_left(monitor, g.width);
    g.y = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        static_cast<std::int64_t>(monitor.top) + scaled(HUD_TOP_OFFSET, s),
        std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    if (g.width < 2) g.width = 1;
    if (g.height < 2) g.height = 1;
    return g;
}

std::expected<void, std::string> open_support_hud(App& app, const remote_screen::MonitorInfo& monitor) {
    if (auto existing = find_hud(app)) {
        place(*existing, monitor);
        existing->show_without_focus();
        return {};
    }
    shell::WindowOptions options;
    options.label = std::string(HUD_WINDOW);
    options.url = "hud.html";
    options.local = true;
    options.title = "Zolmar Support";
    options.inner_size = shell::LogicalSize{HUD_WIDTH, HUD_HEIGHT};
    options.position = shell::PhysicalPosition{centred_left(monitor, static_cast<std::int32_t>(HUD_WIDTH)),
                                               hud_window_geometry(monitor, 1.0).y};
    options.resizable = false;
    options.decorations = false;
    options.always_on_top = true;
    options.skip_taskbar = true;
    // The helper must never be able to type into the HUD: it takes no focus, not even on a click.
    options.focusable = false;
    options.utility = true;
    options.visible = false;
    options.dark_theme = true;
    options.background = HUD_BACKGROUND;
    options.on_navigation = [origin = app.shell().window_backend.local_origin()](const std::string& url) {
        return shell::is_local_page_url(url, origin);
    };
    options.on_page_load = [weak = app.weak_from_this()](const std::string&) {
        if (auto app = weak.lock()) hud_page_loaded(*app);
    };
    auto window = app.windows().create(options);
    if (!window) return std::unexpected("hud_open_failed: " + window.error());
    place(**window, monitor);
    return {};
}

void close_support_hud(App& app) {
    auto window = find_hud(app);
    if (!window) return;
    window->destroy();
    // Forgotten at once, so that a session started right after builds a new window rather than
    // reusing the one going away.
    app.windows().remove(std::string(HUD_WINDOW));
}

void hud_page_loaded(App& app) {
    if (!app.state<SupportState>().active) return;
    auto window = find_hud(app);
    if (!window) return;
    window->eval(hud_state_script(snapshot_hud_state(app)));
    window->show_without_focus();
}

}  // namespace zm::remote_screen::support
