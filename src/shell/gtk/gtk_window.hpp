#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/event_loop.hpp"
#include "shell/gtk/page_bridge.hpp"
#include "shell/gtk/web_context.hpp"
#include "shell/gtk/window_state_file.hpp"
#include "shell/window.hpp"

namespace zm::shell::gtk {

// A GTK window hosting one WebKit web view. Every operation runs on the loop thread: called
// elsewhere, actions are posted and queries wait for the loop's answer.
class GtkShellWindow final : public Window, public std::enable_shared_from_this<GtkShellWindow> {
public:
    GtkShellWindow(EventLoop& loop, const WebContext& context, WindowOptions options);
    ~GtkShellWindow() override;

    const std::string& label() const override { return options_.label; }
    void eval(std::string script) override;
    void show() override;
    void hide() override;
    void focus() override;
    void unminimize() override;
    bool is_visible() const override;
    bool is_minimized() const override;
    bool is_focused() const override;
    void navigate(std::string url) override;
    void set_web_view_active(bool active) override;
    void set_event_handler(WindowEventHandler handler) override;
    void destroy() override;
    void start_dragging() override;
    void set_physical_size(PhysicalSize size) override;
    void set_physical_position(PhysicalPosition position) override;
    double scale_factor() const override;
    std::optional<MonitorArea> current_monitor() const override;
    std::optional<PhysicalRect> outer_rect() const override;
    void show_without_focus() override;

    // Loop thread only.
    WebKitWebView* web_view() const { return view_; }
    const WindowOptions& options() const { return options_; }
    bool alive() const { return window_ != nullptr; }
    // The geometry of the window when it is neither maximized nor minimized, and whether it is
    // maximized now.
    SavedWindow saved_state() const;
    void restore_state(const SavedWindow& state, std::uint32_t flags);
    // Called once the widget is gone.
    void set_on_destroyed(std::function<void()> f) { on_destroyed_ = std::move(f); }
    // Loads the first page; done after the window is registered, so its calls find it.
    void load_first_page();

private:
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
    static void on_active(GObject*, GParamSpec*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                     gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
    static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self);

    // Runs f on the loop thread while the window and its widget are still there.
    template <class F>
    void act(F f) {
        loop_.dispatch([weak = weak_from_this(), f = std::move(f)]() mutable {
            const auto self = weak.lock();
            if (self && self->alive()) f();
        });
    }
    bool fire(const WindowEvent& event);
    bool ask_navigation(const std::string& url);
    void ask_new_window(WebKitNavigationAction* action);
    void apply_options();

    EventLoop& loop_;
    WindowOptions options_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::mutex handler_mutex_;
    WindowEventHandler handler_;
    std::function<void()> on_destroyed_;
    // Loop-thread state.
    // The main-frame load the policy was asked about at its response, and the answer.
    std::optional<std::pair<std::string, bool>> decided_;
    bool minimized_ = false;
    bool maximized_ = false;
    int last_width_ = 0, last_height_ = 0;
    SavedWindow normal_;
};

// Builds the windows and keeps them by label until they are destroyed.
class GtkWindowBackend final : public WindowBackend {
public:
    GtkWindowBackend(EventLoop& loop, WebContext& context);

    std::expected<std::shared_ptr<Window>, std::string> create(const WindowOptions& options) override;
    std::optional<MonitorArea> primary_monitor() const override;
    std::string local_origin() const override { return std::string(LOCAL_ORIGIN); }

    // Restores saved windows as they are built (set before the first window).
    void set_state_restorer(std::function<void(GtkShellWindow&)> restore) { restore_ = std::move(restore); }
    // Called on the loop thread when a window is gone (`last` when it was the last one).
    void set_on_window_gone(std::function<void(const std::string& label, bool last)> f) {
        gone_ = std::move(f);
    }
    // The live windows; loop thread only.
    std::vector<std::shared_ptr<GtkShellWindow>> windows() const;

private:
    EventLoop& loop_;
    WebContext& context_;
    std::map<std::string, std::shared_ptr<GtkShellWindow>> windows_;
    std::map<WebKitWebView*, std::string> labels_;
    std::function<void(GtkShellWindow&)> restore_;
    std::function<void(const std::string&, bool)> gone_;
};

// The work area of a GDK monitor in physical pixels.
MonitorArea monitor_area(GdkMonitor* monitor);

}  // namespace zm::shell::gtk
