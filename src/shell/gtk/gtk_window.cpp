#include "shell/gtk/gtk_window.hpp"

#include <cmath>

#include <gdk/gdkx.h>

#include "base/url.hpp"
#include "shell/facilities.hpp"
#include "shell/gtk/page_bridge.hpp"
#include "shell/gtk/web_extension/navigation_gate.hpp"
#include "shell/load_failure_page.hpp"

namespace zm::shell::gtk {
namespace {

GdkRGBA to_gdk(const Rgba& c) {
    return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
}

// About pages other than the two that frames show are decided before loading: the window's
// policy refuses them without opening anything elsewhere, so asking about a frame's is harmless.
bool decided_before_loading(const std::string& url) {
    const auto colon = url.find(':');
    return colon != std::string::npos && ascii_lower(url.substr(0, colon)) == "about" &&
           url != "about:blank" && url != "about:srcdoc";
}

int to_logical(std::int32_t physical, int scale) {
    return static_cast<int>(std::lround(static_cast<double>(physical) / std::max(scale, 1)));
}

// A window of fixed size keeps exactly this size. GTK never shrinks a window it was told is not
// resizable, so the size is held by equal minimum and maximum hints instead, which the window
// manager also reads as "no resizing".
void hold_size(GtkWindow* window, int width, int height) {
    GdkGeometry hints{};
    hints.min_width = hints.max_width = std::max(1, width);
    hints.min_height = hints.max_height = std::max(1, height);
    gtk_window_set_resizable(window, TRUE);
    gtk_window_set_geometry_hints(window, nullptr, &hints,
                                  GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    gtk_window_resize(window, hints.min_width, hints.min_height);
}

}  // namespace

MonitorArea monitor_area(GdkMonitor* monitor) {
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    return MonitorArea{{area.x * scale, area.y * scale},
                       {area.width * scale, area.height * scale},
                       static_cast<double>(scale)};
}

GtkShellWindow::GtkShellWindow(EventLoop& loop, const WebContext& context, WindowOptions options)
    : loop_(loop), options_(std::move(options)) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    WebKitUserContentManager* content = context.new_content_manager();
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                         "user-content-manager", content, nullptr));
    g_object_unref(content);
    context.carry_calls(view_);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
    apply_options();

    g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkShellWindow::on_delete), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(&GtkShellWindow::on_configure), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(&GtkShellWindow::on_window_state), this);
    g_signal_connect(window_, "notify::is-active", G_CALLBACK(&GtkShellWindow::on_active), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(&GtkShellWindow::on_destroy), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShellWindow::on_decide_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkShellWindow::on_load_changed), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(&GtkShellWindow::on_load_failed), this);
    g_signal_connect(view_, "create", G_CALLBACK(&GtkShellWindow::on_create), this);
    g_signal_connect(view_, "user-message-received", G_CALLBACK(&GtkShellWindow::on_user_message), this);
}

GtkShellWindow::~GtkShellWindow() = default;

void GtkShellWindow::apply_options() {
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, options_.title.c_str());
    if (options_.inner_size) {
        const int width = static_cast<int>(std::lround(options_.inner_size->width));
        const int height = static_cast<int>(std::lround(options_.inner_size->height));
        gtk_window_set_default_size(window, width, height);
        if (!options_.resizable) hold_size(window, width, height);
    } else if (!options_.resizable) {
        // Until the program gives it a size.
        gtk_window_set_resizable(window, FALSE);
    }
    if (options_.min_inner_size && options_.resizable) {
        GdkGeometry hints{};
        hints.min_width = static_cast<int>(std::lround(options_.min_inner_size->width));
        hints.min_height = static_cast<int>(std::lround(options_.min_inner_size->height));
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (options_.position) {
        const int scale = gtk_widget_get_scale_factor(window_);
        gtk_window_move(window, to_logical(options_.position->x, scale),
                        to_logical(options_.position->y, scale));
    }
    gtk_window_set_decorated(window, options_.decorations);
    gtk_window_set_keep_above(window, options_.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, options_.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, options_.skip_taskbar);
    gtk_window_set_accept_focus(window, options_.focusable);
    if (options_.utility) gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
    if (!options_.focusable) gtk_window_set_focus_on_map(window, FALSE);
    if (options_.transparent) {
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_)))
            gtk_widget_set_visual(window_, visual);
        gtk_widget_set_app_paintable(window_, TRUE);
    }
    std::optional<Rgba> background = options_.background;
    if (options_.transparent && !background) background = Rgba{0, 0, 0, 0};
    if (background) {
        const GdkRGBA rgba = to_gdk(*background);
        webkit_web_view_set_background_color(view_, &rgba);
        char css[128];
        std::snprintf(css, sizeof css, "window { background-color: rgba(%d,%d,%d,%.4f); }", background->r,
                      background->g, background->b, background->a / 255.0);
        GtkCssProvider* provider = gtk_css_provider_new();
        gtk_css_provider_load_from_data(provider, css, -1, nullptr);
        gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(provider),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(provider);
    }
    if (options_.dark_theme) {
        // The frame follows the window's own theme variant; other windows keep theirs.
        g_signal_connect(window_, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                             GdkWindow* gdk_window = gtk_widget_get_window(widget);
                             if (GDK_IS_X11_WINDOW(gdk_window))
                                 gdk_x11_window_set_theme_variant(gdk_window, const_cast<char*>("dark"));
                         }),
                         nullptr);
    }
}

void GtkShellWindow::load_first_page() {
    act([this] {
        const std::string url = options_.local ? local_page_url(options_.url) : options_.url;
        webkit_web_view_load_uri(view_, url.c_str());
        if (options_.visible) {
            if (options_.focusable) {
                show();
                focus();
            } else {
                show_without_focus();
            }
        }
    });
}

void GtkShellWindow::eval(std::string script) {
    act([this, script = std::move(script)] {
        webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
    });
}

void GtkShellWindow::show() {
    act([this] { gtk_widget_show(window_); });
}

void GtkShellWindow::show_without_focus() {
    act([this] {
        GtkWindow* window = GTK_WINDOW(window_);
        const gboolean focus_on_map = gtk_window_get_focus_on_map(window);
        gtk_window_set_focus_on_map(window, FALSE);
        gtk_widget_show(window_);
        gtk_window_set_focus_on_map(window, focus_on_map);
        if (options_.always_on_top) gtk_window_set_keep_above(window, TRUE);
    });
}

void GtkShellWindow::hide() {
    act([this] { gtk_widget_hide(window_); });
}

void GtkShellWindow::focus() {
    act([this] {
        GdkWindow* gdk_window = gtk_widget_get_window(window_);
        // A real server time lets the window manager grant the focus request.
        const guint32 time = gdk_window && GDK_IS_X11_WINDOW(gdk_window) ? gdk_x11_get_server_time(gdk_window)
                                                                         : GDK_CURRENT_TIME;
        gtk_window_present_with_time(GTK_WINDOW(window_), time);
    });
}

void GtkShellWindow::unminimize() {
    act([this] { gtk_window_deiconify(GTK_WINDOW(window_)); });
}

bool GtkShellWindow::is_visible() const {
    return loop_.call([this] { return alive() && gtk_widget_get_visible(window_); });
}

bool GtkShellWindow::is_minimized() const {
    return loop_.call([this] { return alive() && minimized_; });
}

bool GtkShellWindow::is_focused() const {
    return loop_.call([this] { return alive() && gtk_window_is_active(GTK_WINDOW(window_)); });
}

void GtkShellWindow::navigate(std::string url) {
    act([this, url = std::move(url)] { webkit_web_view_load_uri(view_, url.c_str()); });
}

void GtkShellWindow::set_web_view_active(bool active) {
    // A hidden web view reports its page as hidden, so the engine throttles it and may release
    // memory; the page itself stays loaded.
    act([this, active] { gtk_widget_set_visible(GTK_WIDGET(view_), active); });
}

void GtkShellWindow::set_event_handler(WindowEventHandler handler) {
    std::lock_guard lock(handler_mutex_);
    handler_ = std::move(handler);
}

void GtkShellWindow::destroy() {
    act([this] { gtk_widget_destroy(window_); });
}

void GtkShellWindow::start_dragging() {
    act([this] {
        GdkDisplay* display = gtk_widget_get_display(window_);
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
    });
}

void GtkShellWindow::set_physical_size(PhysicalSize size) {
    act([this, size] {
        const int scale = gtk_widget_get_scale_factor(window_);
        const int width = std::max(1, to_logical(size.width, scale)),
                  height = std::max(1, to_logical(size.height, scale));
        if (!options_.resizable) {
            hold_size(GTK_WINDOW(window_), width, height);
        } else {
            gtk_window_resize(GTK_WINDOW(window_), width, height);
        }
    });
}

void GtkShellWindow::set_physical_position(PhysicalPosition position) {
    act([this, position] {
        const int scale = gtk_widget_get_scale_factor(window_);
        gtk_window_move(GTK_WINDOW(window_), to_logical(position.x, scale), to_logical(position.y, scale));
    });
}

double GtkShellWindow::scale_factor() const {
    return loop_.call(
        [this] { return alive() ? static_cast<double>(gtk_widget_get_scale_factor(window_)) : 1.0; });
}

std::optional<MonitorArea> GtkShellWindow::current_monitor() const {
    return loop_.call([this]() -> std::optional<MonitorArea> {
        if (!alive()) return std::nullopt;
        GdkWindow* gdk_window = gtk_widget_get_window(window_);
        if (!gdk_window) return std::nullopt;
        GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(window_), gdk_window);
        if (!monitor) return std::nullopt;
        return monitor_area(monitor);
    });
}

std::optional<PhysicalRect> GtkShellWindow::outer_rect() const {
    return loop_.call([this]() -> std::optional<PhysicalRect> {
        if (!alive()) return std::nullopt;
        GdkWindow* gdk_window = gtk_widget_get_window(window_);
        if (!gdk_window) return std::nullopt;
        GdkRectangle frame{};
        gdk_window_get_frame_extents(gdk_window, &frame);
        const int scale = gtk_widget_get_scale_factor(window_);
        return PhysicalRect{{frame.x * scale, frame.y * scale}, {frame.width * scale, frame.height * scale}};
    });
}

SavedWindow GtkShellWindow::saved_state() const {
    SavedWindow state = normal_;
    state.maximized = maximized_;
    return state;
}

void GtkShellWindow::restore_state(const SavedWindow& state, std::uint32_t flags) {
    GtkWindow* window = GTK_WINDOW(window_);
    const int scale = gtk_widget_get_scale_factor(window_);
    if ((flags & STATE_SIZE) && state.size)
        gtk_window_resize(window, to_logical(state.size->width, scale),
                          to_logical(state.size->height, scale));
    if ((flags & STATE_POSITION) && state.position)
        gtk_window_move(window, to_logical(state.position->x, scale), to_logical(state.position->y, scale));
    if ((flags & STATE_MAXIMIZED) && state.maximized && *state.maximized) gtk_window_maximize(window);
    normal_.position = state.position;
    normal_.size = state.size;
}

bool GtkShellWindow::fire(const WindowEvent& event) {
    WindowEventHandler handler;
    {
        std::lock_guard lock(handler_mutex_);
        handler = handler_;
    }
    return handler ? handler(event) : false;
}

bool GtkShellWindow::ask_navigation(const std::string& url) {
    return options_.on_navigation ? options_.on_navigation(url) : true;
}

void GtkShellWindow::ask_new_window(WebKitNavigationAction* action) {
    if (!options_.on_new_window || !action) return;
    const char* url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (url) options_.on_new_window(url);
}

gboolean GtkShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    return static_cast<GtkShellWindow*>(self)->fire({WindowEvent::Kind::close_requested}) ? TRUE : FALSE;
}

gboolean GtkShellWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) {
    auto& w = *static_cast<GtkShellWindow*>(self);
    int width = 0, height = 0, x = 0, y = 0;
    gtk_window_get_size(GTK_WINDOW(w.window_), &width, &height);
    gtk_window_get_position(GTK_WINDOW(w.window_), &x, &y);
    const int scale = gtk_widget_get_scale_factor(w.window_);
    if (!w.maximized_ && !w.minimized_) {
        w.normal_.size = PhysicalSize{width * scale, height * scale};
        w.normal_.position = PhysicalPosition{x * scale, y * scale};
    }
    if (width != w.last_width_ || height != w.last_height_) {
        w.last_width_ = width;
        w.last_height_ = height;
        w.fire({WindowEvent::Kind::resized});
    }
    return FALSE;
}

gboolean GtkShellWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    auto& w = *static_cast<GtkShellWindow*>(self);
    w.maximized_ = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    const bool minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    // Minimizing changes no size here, but the program reads it as a resize, as other systems
    // report it.
    if (minimized != w.minimized_) {
        w.minimized_ = minimized;
        w.fire({WindowEvent::Kind::resized});
    }
    return FALSE;
}

void GtkShellWindow::on_active(GObject*, GParamSpec*, gpointer self) {
    auto& w = *static_cast<GtkShellWindow*>(self);
    w.fire({WindowEvent::Kind::focus_changed, gtk_window_is_active(GTK_WINDOW(w.window_)) != FALSE});
}

void GtkShellWindow::on_destroy(GtkWidget*, gpointer self) {
    auto& w = *static_cast<GtkShellWindow*>(self);
    w.window_ = nullptr;
    w.view_ = nullptr;
    w.fire({WindowEvent::Kind::destroyed});
    if (w.on_destroyed_) w.on_destroyed_();
}

gboolean GtkShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer self) {
    auto& w = *static_cast<GtkShellWindow*>(self);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const std::string url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            // The engine does not say here whether the main frame or a sub-frame navigates, so
            // loads are decided at their response (or at the main frame's failure), where it
            // does say. A sub-frame's URL never reaches the window's policy and is never handed
            // to the system browser.
            if (!decided_before_loading(url) || w.ask_navigation(url)) {
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
            }
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            // A link whose target names no frame (target=_blank). Ignored here, it never comes
            // to `create` below as well.
            w.ask_new_window(webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
            const std::string url =
                webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
            const bool allowed = w.ask_navigation(url);
            w.decided_ = std::pair(url, allowed);
            if (allowed) return FALSE;  // the engine's own handling: show it, or download it
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        default:
            return FALSE;
    }
}

void GtkShellWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto& w = *static_cast<GtkShellWindow*>(self);
    if (event == WEBKIT_LOAD_STARTED) w.decided_.reset();
    if (event != WEBKIT_LOAD_FINISHED || !w.options_.on_page_load) return;
    const char* uri = webkit_web_view_get_uri(view);
    w.options_.on_page_load(uri ? uri : "");
}

gboolean GtkShellWindow::on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error,
                                        gpointer self) {
    auto& w = *static_cast<GtkShellWindow*>(self);
    // A main-frame load that failed before its response (no network, a TLS failure, a scheme
    // the engine cannot load such as mailto:) was not decided yet: the policy decides it now,
    // so an outside link still opens elsewhere. A load the policy refused leaves the page as it
    // was, with no error page in its place.
    bool allowed = true;
    const std::string_view failed(uri ? uri : "");
    if (failed == REFUSED_LOAD_URL) {
        // Stopped before it was sent; the web view's message carried its address.
        allowed = false;
    } else if (w.decided_ && w.decided_->first == (uri ? uri : "")) {
        allowed = w.decided_->second;
    } else if (uri) {
        allowed = w.ask_navigation(uri);
    }
    w.decided_.reset();
    if (!allowed) return TRUE;
    // A load the user or the engine broke off, or one the engine hands on (a download, a scheme
    // it passes to another program), is no failure to show.
    if (!uri || !error || g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR)
        return FALSE;
    // The engine's own error page is drawn dark on the window's dark background; ours takes the
    // window's colours, and reloading it loads the address again.
    const std::string page = load_failure_page(uri, error->message, w.options_.background);
    webkit_web_view_load_alternate_html(view, page.c_str(), uri, nullptr);
    return TRUE;
}

gboolean GtkShellWindow::on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
    auto& w = *static_cast<GtkShellWindow*>(self);
    if (std::string_view(webkit_user_message_get_name(message)) != MAIN_FRAME_REFUSED_MESSAGE) return FALSE;
    // A main-frame load its web process did not send: the policy refuses it, and may open it
    // elsewhere.
    GVariant* url = webkit_user_message_get_parameters(message);
    if (url && g_variant_is_of_type(url, G_VARIANT_TYPE_STRING))
        w.ask_navigation(g_variant_get_string(url, nullptr));
    return TRUE;
}

GtkWidget* GtkShellWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
    // A script's window.open comes here with no policy decision before it. The window's handler
    // hears of it as of a link's new window, and the page gets no window, here or anywhere.
    static_cast<GtkShellWindow*>(self)->ask_new_window(action);
    return nullptr;
}

GtkWindowBackend::GtkWindowBackend(EventLoop& loop, WebContext& context) : loop_(loop), context_(context) {
    context_.set_hooks({
        .label_of = [this](WebKitWebView* view) -> std::optional<std::string> {
            const auto it = labels_.find(view);
            if (it == labels_.end()) return std::nullopt;
            return it->second;
        },
        .resource = [this](WebKitWebView* view, const std::string& path) -> std::optional<LocalResource> {
            const auto it = labels_.find(view);
            if (it == labels_.end()) return std::nullopt;
            const auto& window = windows_.at(it->second);
            if (!window->options().resource_hook) return std::nullopt;
            return window->options().resource_hook(path);
        },
        .may_download =
            [this](WebKitWebView* view, const std::string& initiator) {
                const auto it = labels_.find(view);
                if (it == labels_.end()) return false;
                const auto& may = windows_.at(it->second)->options().may_download;
                return may && may(initiator);
            },
    });
}

std::expected<std::shared_ptr<Window>, std::string> GtkWindowBackend::create(const WindowOptions& options) {
    return loop_.call([&]() -> std::expected<std::shared_ptr<Window>, std::string> {
        if (windows_.contains(options.label))
            return std::unexpected("a window with label `" + options.label + "` already exists");
        auto window = std::make_shared<GtkShellWindow>(loop_, context_, options);
        if (restore_) restore_(*window);
        windows_[options.label] = window;
        labels_[window->web_view()] = options.label;
        WebKitWebView* view = window->web_view();
        window->set_on_destroyed([this, label = options.label, view] {
            labels_.erase(view);
            // The window object outlives its widget while others hold it.
            auto keep = windows_[label];
            windows_.erase(label);
            if (gone_) gone_(label, windows_.empty());
        });
        window->load_first_page();
        return std::shared_ptr<Window>(window);
    });
}

std::optional<MonitorArea> GtkWindowBackend::primary_monitor() const {
    return loop_.call([]() -> std::optional<MonitorArea> {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return std::nullopt;
        GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
        if (!monitor && gdk_display_get_n_monitors(display) > 0)
            monitor = gdk_display_get_monitor(display, 0);
        if (!monitor) return std::nullopt;
        return monitor_area(monitor);
    });
}

std::vector<std::shared_ptr<GtkShellWindow>> GtkWindowBackend::windows() const {
    std::vector<std::shared_ptr<GtkShellWindow>> out;
    for (const auto& [label, window] : windows_) out.push_back(window);
    return out;
}

}  // namespace zm::shell::gtk
