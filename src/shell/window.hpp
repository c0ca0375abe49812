#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zm::shell {

struct LogicalSize {
    double width = 0;
    double height = 0;
};

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// Physical pixels of the screen.
struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
};
struct PhysicalSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};
struct PhysicalRect {
    PhysicalPosition position;
    PhysicalSize size;
};

// One monitor: its work area (the screen less panels and docks) and its scale factor.
struct MonitorArea {
    PhysicalPosition position;
    PhysicalSize size;
    double scale = 1.0;
};

// A window's own answer to a request for one of its local pages, in place of the asset table.
struct LocalResource {
    int status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

struct WindowEvent {
    enum class Kind { resized, focus_changed, close_requested, destroyed };
    Kind kind = Kind::resized;
    bool focused = false;  // for focus_changed
};
// Returns true to prevent a requested close; the answer is ignored for other events.
using WindowEventHandler = std::function<bool(const WindowEvent&)>;

// How a window is built. Whatever is left unset keeps the backend's default.
struct WindowOptions {
    std::string label;
    std::string url;     // an outside URL, or a local page path when `local`
    bool local = false;  // served by the program itself (the asset table or the window's hook)
    std::string title{};
    std::optional<LogicalSize> inner_size{};
    std::optional<LogicalSize> min_inner_size{};
    bool visible = true;
    bool dark_theme = false;
    std::optional<Rgba> background{};
    // Top-level navigations of the window's page: true lets one proceed. Unset allows all.
    std::function<bool(const std::string& url)> on_navigation{};
    // A page's request for a new window; the window is refused whatever the handler does.
    std::function<void(const std::string& url)> on_new_window{};
    // A page load that finished.
    std::function<void(const std::string& url)> on_page_load{};
    // A download a page of the window started, given the URL of that page (empty when unknown):
    // true saves it in the Downloads folder. Unset refuses every download.
    std::function<bool(const std::string& initiator)> may_download{};
    // Answers requests for the window's local pages by path ("/index.html"); nullopt leaves a
    // request to the asset table.
    std::function<std::optional<LocalResource>(const std::string& path)> resource_hook{};

    std::optional<PhysicalPosition> position{};
    bool resizable = true;
    bool decorations = true;
    bool transparent = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
    // A window that is not focusable never becomes the active window, not even when clicked.
    bool focusable = true;
    // A small panel of the program (typed as a utility window for the window manager), never a
    // window to work in.
    bool utility = false;
};

// A native window hosting one web view. Operations are best effort and may be called from any
// thread; the backend carries them to the loop thread.
class Window {
public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;
    // Evaluates script in the top frame of the window's page; the result is not awaited.
    virtual void eval(std::string script) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void focus() = 0;
    virtual void unminimize() = 0;
    virtual bool is_visible() const = 0;
    virtual bool is_minimized() const = 0;
    virtual bool is_focused() const = 0;
    virtual void navigate(std::string url) = 0;
    // The background state of the web view: inactive ones are hidden and kept small.
    virtual void set_web_view_active(bool active) = 0;
    virtual void set_event_handler(WindowEventHandler handler) = 0;
    virtual void destroy() = 0;
    // Lets the user drag the window with the pointer that is down now.
    virtual void start_dragging() = 0;

    // Geometry in physical pixels, for windows placed by the program (the pop-up). Backends
    // without a screen keep these defaults.
    virtual void set_physical_size(PhysicalSize /*size*/) {}
    virtual void set_physical_position(PhysicalPosition /*position*/) {}
    virtual double scale_factor() const { return 1.0; }
    // The monitor the window is on; nullopt when the backend cannot tell.
    virtual std::optional<MonitorArea> current_monitor() const { return std::nullopt; }
    // Where the window and its frame are on the screen; nullopt when that cannot be read (for
    // example before the window was ever shown).
    virtual std::optional<PhysicalRect> outer_rect() const { return std::nullopt; }
    // Shows the window without activating it: the active window keeps the focus.
    virtual void show_without_focus() { show(); }
};

// Builds native windows; implemented once per backend.
class WindowBackend {
public:
    virtual ~WindowBackend() = default;
    virtual std::expected<std::shared_ptr<Window>, std::string> create(const WindowOptions& options) = 0;
    // The primary monitor; nullopt when the backend cannot tell.
    virtual std::optional<MonitorArea> primary_monitor() const { return std::nullopt; }
    // The origin (scheme, host and port) under which the program's local pages are served.
    virtual std::string local_origin() const = 0;
};

// Whether a URL is on the program's own local origin (scheme, host and port): the only pages
// that windows showing local pages may load.
bool is_local_page_url(std::string_view url, std::string_view local_origin);

// The windows alive now, by label. Labels are unique: building a second window under a label
// in use fails.
class WindowRegistry {
public:
    explicit WindowRegistry(WindowBackend& backend) : backend_(backend) {}

    std::expected<std::shared_ptr<Window>, std::string> create(const WindowOptions& options);
    std::shared_ptr<Window> find(const std::string& label) const;
    // Forgets a window once the backend has destroyed it.
    void remove(const std::string& label);
    std::vector<std::string> labels() const;

private:
    WindowBackend& backend_;
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Window>> windows_;
};

}  // namespace zm::shell
