#include "desktop/main_window.hpp"

#include <chrono>

#include "base/url.hpp"
#include "desktop/markers.hpp"
#include "desktop/navigation.hpp"
#include "desktop/shared.hpp"
#include "desktop/site.hpp"
#include "desktop/toast.hpp"

namespace zm::desktop {
namespace {

std::shared_ptr<shell::Window> find_main(App& app) {
    return app.windows().find(std::string(MAIN_WINDOW));
}

void dispatch_script(App& app, std::string_view event_name, const std::string& detail_literal) {
    auto main = find_main(app);
    if (!main) return;
    main->eval("window.dispatchEvent(new CustomEvent('" + std::string(event_name) +
               "',{detail:" + detail_literal + "}))");
}

// The first time ever the main window is closed to the tray, a toast says the program keeps
// running; the "tray-told" marker records that the notice was attempted.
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

bool close_to_tray(App& app) {
    if (app.state<Shared>().exiting) return false;
    (void)app.shell().window_state.save(shell::STATE_ALL);
    auto main = find_main(app);
    if (main) {
        main->hide();
        update_main_window_visibility(app, *main, false);
    }
    show_tray_notice_once(app);
    app.state<Shared>().after_close_to_tray(app);
    return true;
}

}  // namespace

std::expected<std::shared_ptr<shell::Window>, std::string> build_main_window(App& app,
                                                                             std::string_view route) {
    // The window lives inside the app, so its handlers must not keep the app alive.
    std::weak_ptr<App> weak = app.weak_from_this();
    shell::WindowOptions options;
    options.label = std::string(MAIN_WINDOW);
    options.url = site_url(route);
    options.local = false;
    options.title = "Zolmar";
    options.inner_size = shell::LogicalSize{1180, 820};
    options.min_inner_size = shell::LogicalSize{360, 540};
    options.visible = false;
    options.dark_theme = true;
    options.background = shell::Rgba{11, 7, 16, 255};
    options.on_navigation = [weak](const std::string& text) {
        const auto app = weak.lock();
        const auto url = parse_web_url(text);
        // What cannot be parsed cannot be judged, so it does not load.
        return app && url && on_main_navigation(*app, *url);
    };
    options.on_new_window = [weak](const std::string& text) {
        const auto app = weak.lock();
        const auto url = parse_web_url(text);
        if (app && url) on_main_new_window(*app, *url);
    };
    // Only the service's own pages save files, never a frame of another site inside them.
    options.may_download = [](const std::string& initiator) {
        const auto url = parse_web_url(initiator);
        return url && is_site_url(*url);
    };
    options.on_page_load = [weak](const std::string& /*url*/) {
        const auto app = weak.lock();
        if (!app) return;
        if (auto main = find_main(*app)) on_main_page_load(*app, *main);
    };
    auto window = app.windows().create(options);
    if (!window) return window;
    (*window)->set_event_handler([weak](const shell::WindowEvent& event) {
        const auto app = weak.lock();
        return app && on_main_window_event(*app, event);
    });
    return window;
}

void refresh_main_window_visibility(App& app) {
    if (auto main = find_main(app)) update_main_window_visibility(app, *main, false);
}

void update_main_window_visibility(App& app, shell::Window& main, bool forced) {
    auto& shared = app.state<Shared>();
    const bool session = shared.session_running(app);
    const bool foreground = session || (main.is_visible() && !main.is_minimized());
    const auto state = foreground ? MainViewState::foreground : MainViewState::background;
    const auto previous = shared.main_view_state.exchange(state);
    if (!forced && previous == state) return;
    // The web view belongs to the loop thread; keep the window alive until the change runs.
    auto window = app.windows().find(main.label());
    if (!window) return;
    app.loop().dispatch([window, foreground] { window->set_web_view_active(foreground); });
}

void emit_focus_hint(shell::Window& main, bool focused) {
    const std::string b = focused ? "true" : "false";
    main.eval("window.__zmFront=" + b +
              ";window.dispatchEvent(new CustomEvent('zm-desktop-focus',{detail:" + b + "}))");
}

void on_main_page_load(App& app, shell::Window& main) {
    emit_focus_hint(main, main.is_focused());
    update_main_window_visibility(app, main, true);
}

bool on_main_window_event(App& app, const shell::WindowEvent& event) {
    using Kind = shell::WindowEvent::Kind;
    switch (event.kind) {
        case Kind::resized:
            refresh_main_window_visibility(app);
            return false;
        case Kind::focus_changed:
            if (auto main = find_main(app)) {
                emit_focus_hint(*main, event.focused);
                update_main_window_visibility(app, *main, false);
            }
            return false;
        case Kind::close_requested:
            return close_to_tray(app);
        case Kind::destroyed:
            return false;
    }
    return false;
}

void bring_main_window_to_front(App& app) {
    auto main = find_main(app);
    if (!main) return;
    main->show();
    main->unminimize();
    main->focus();
    update_main_window_visibility(app, *main, false);
}

void dispatch_main_event(App& app, std::string_view event_name, const Json& detail) {
    dispatch_script(app, event_name, to_script_literal(detail));
}

void dispatch_main_event(App& app, std::string_view event_name, const OrderedJson& detail) {
    dispatch_script(app, event_name, to_script_literal(detail));
}

}  // namespace zm::desktop
