#include "desktop/main_window.hpp"

namespace zm::desktop {
namespace {

void dispatch_script(App& app, std::string_view event_name, const std::string& detail_literal) {
    auto main = app.windows().find(std::string(MAIN_WINDOW));
    if (!main) return;
    main->eval("window.dispatchEvent(new CustomEvent('" + std::string(event_name) + "',{detail:" + detail_literal +
               "}))");
}

}  // namespace

void refresh_main_window_visibility(App& app) {
    if (auto main = app.windows().find(std::string(MAIN_WINDOW))) update_main_window_visibility(app, *main, false);
}

void update_main_window_visibility(App& app, shell::Window& main, bool forced) {
    const bool session = app.support().active || app.remote().session_active;
    const bool foreground = session || (main.is_visible() && !main.is_minimized());
    const auto state = foreground ? MainViewState::foreground : MainViewState::background;
    const auto previous = app.shared().main_view_state.exchange(state);
    if (!forced && previous == state) return;
    // The web view belongs to the loop thread; keep the window alive until the change runs.
    auto window = app.windows().find(main.label());
    if (!window) return;
    app.loop().dispatch([window, foreground] { window->set_web_view_active(foreground); });
}

void dispatch_main_event(App& app, std::string_view event_name, const Json& detail) {
    dispatch_script(app, event_name, to_script_literal(detail));
}

void dispatch_main_event(App& app, std::string_view event_name, const OrderedJson& detail) {
    dispatch_script(app, event_name, to_script_literal(detail));
}

}  // namespace zm::desktop
