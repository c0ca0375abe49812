#include "popup/popup_window.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "popup/popup_prefs.hpp"
#include "popup/popup_state.hpp"
#include "shell/app.hpp"

namespace zm::popup {
namespace {

constexpr double MIN_SCALE = 0.25;  // excluded
constexpr double MAX_SCALE = 8;
// When no monitor can be asked, a common screen less a panel.
constexpr WorkArea FALLBACK_WORK_AREA{0, 0, 1920, 1040, 1.0};

std::int32_t saturate(double value) {
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(value, lo, hi));
}

// Halves away from zero.
std::int32_t scaled(double logical, double scale) {
    return saturate(std::round(logical * scale));
}

WorkArea to_work_area(const shell::MonitorArea& monitor) {
    return {monitor.position.x, monitor.position.y, monitor.size.width, monitor.size.height, monitor.scale};
}

std::shared_ptr<shell::Window> find_popup(App& app) {
    return app.windows().find(std::string(POPUP_WINDOW));
}

// The corner, then the height, each read under its own lock.
std::pair<std::string, double> placement(App& app) {
    std::string corner = current_popup_prefs(app).corner;
    return {std::move(corner), app.state<PopupState>().requested_height.get()};
}

}  // namespace

Geometry popup_geometry(const WorkArea& area, std::string_view corner, double height, double scale) {
    const double s = std::isfinite(scale) && scale > MIN_SCALE && scale <= MAX_SCALE ? scale : 1.0;
    const std::int32_t w = scaled(POPUP_WIDTH, s);
    const std::int32_t h = scaled(std::clamp(height, POPUP_MIN_HEIGHT, POPUP_MAX_HEIGHT), s);
    const std::int32_t margin = scaled(POPUP_MARGIN, s);
    Geometry g;
    g.width = std::clamp(w, 1, std::max(area.width, 1));
    g.height = std::clamp(h, 1, std::max(area.height, 1));
    const std::string c = normalize_corner(corner, "bottom-right");
    const double left =
        c.ends_with("-left") ? double(area.x) + margin : double(area.x) + area.width - margin - g.width;
    const double top =
        c.starts_with("top-") ? double(area.y) + margin : double(area.y) + area.height - margin - g.height;
    g.x = saturate(left);
    g.y = saturate(top);
    return g;
}

WorkArea popup_work_area(App& app, const shell::Window* window) {
    if (window) {
        if (auto monitor = window->current_monitor()) return to_work_area(*monitor);
    }
    if (auto monitor = app.shell().window_backend.primary_monitor()) return to_work_area(*monitor);
    return FALLBACK_WORK_AREA;
}

OrderedJson popup_payload_snapshot(App& app) {
    OrderedJson payload{{"prefs", prefs_json(current_popup_prefs(app))}, {"items", OrderedJson::array()}};
    app.state<PopupState>().items.with([&](const std::vector<PopupItem>& items) {
        for (const PopupItem& item : items) {
            OrderedJson buttons = OrderedJson::array();
            for (const auto& b : item.buttons) buttons.push_back({{"action", b.action}, {"title", b.title}});
            payload["items"].push_back({{"id", item.id},
                                        {"title", item.title},
                                        {"body", item.body},
                                        {"kind", item.kind},
                                        {"tag", item.tag ? OrderedJson(*item.tag) : OrderedJson(nullptr)},
                                        {"quiet", item.quiet},
                                        {"sticky", item.sticky},
                                        {"buttons", std::move(buttons)}});
        }
    });
    return payload;
}

void show_popup_on_main_thread(App& app) {
    auto window = open_popup_window(app);
    // The card stays queued and shows the next time the window does.
    if (!window) return;
    if (app.state<PopupState>().page_ready) {
        push_popup_payload(app);
        return;
    }
    // Before its first load the page cannot take a payload: it asks for the queue once loaded.
    position_popup_window(app, **window);
    show_popup_no_activate(**window);
}

std::expected<std::shared_ptr<shell::Window>, std::string> open_popup_window(App& app) {
    if (auto existing = find_popup(app)) return existing;
    const WorkArea area = popup_work_area(app, nullptr);
    const auto [corner, height] = placement(app);
    const Geometry g = popup_geometry(area, corner, height, area.scale);

    shell::WindowOptions options;
    options.label = std::string(POPUP_WINDOW);
    options.url = "index.html";
    options.local = true;
    options.title = std::string(POPUP_TITLE);
    options.inner_size = shell::LogicalSize{POPUP_WIDTH, height};
    options.position = shell::PhysicalPosition{g.x, g.y};
    options.resizable = false;
    options.decorations = false;
    options.transparent = true;
    options.background = shell::Rgba{0, 0, 0, 0};
    options.always_on_top = true;
    options.skip_taskbar = true;
    options.focusable = false;
    options.visible = false;
    options.dark_theme = true;
    options.on_navigation = [origin = app.shell().window_backend.local_origin()](const std::string& url) {
        return shell::is_local_page_url(url, origin);
    };
    options.resource_hook = [](const std::string& path) { return serve_popup_page(path); };
    auto window = app.windows().create(options);
    if (!window) return std::unexpected("popup_open_failed: " + window.error());
    (*window)->set_physical_size({g.width, g.height});
    (*window)->set_physical_position({g.x, g.y});
    return window;
}

void position_popup_window(App& app, shell::Window& window) {
    const auto [corner, height] = placement(app);
    const WorkArea area = popup_work_area(app, &window);
    const Geometry g = popup_geometry(area, corner, height, area.scale);
    window.set_physical_size({g.width, g.height});
    window.set_physical_position({g.x, g.y});
}

void show_popup_no_activate(shell::Window& window) {
    window.show_without_focus();
}

void push_popup_payload(App& app) {
    if (!app.state<PopupState>().page_ready) return;
    auto window = find_popup(app);
    if (!window) return;
    const OrderedJson payload = popup_payload_snapshot(app);
    window->eval("window.__setPopupPayload&&window.__setPopupPayload(" + to_script_literal(payload) + ")");
    // With no cards the page hides the window itself once its last card has left.
    if (payload["items"].empty()) return;
    position_popup_window(app, *window);
    show_popup_no_activate(*window);
}

void destroy_popup_window(App& app) {
    if (auto window = find_popup(app)) window->destroy();
}

std::optional<shell::LocalResource> serve_popup_page(std::string_view path) {
    if (path.empty()) path = "/";
    if (path != "/" && path != "/index.html") return std::nullopt;
    return shell::LocalResource{
        .status = 200,
        .content_type = "text/html; charset=utf-8",
        .headers = {{"Cache-Control", "no-store"}},
        .body = std::string(POPUP_PAGE_HTML.begin(), POPUP_PAGE_HTML.end()),
    };
}

}  // namespace zm::popup
