#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zm::shell {

struct LogicalSize {
    double width = 0;
    double height = 0;
};

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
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
    std::string title;
    std::optional<LogicalSize> inner_size;
    std::optional<LogicalSize> min_inner_size;
    bool visible = true;
    bool dark_theme = false;
    std::optional<Rgba> background;
    // Top-level navigations of the window's page: true lets one proceed. Unset allows all.
    std::function<bool(const std::string& url)> on_navigation;
    // A page's request for a new window; the window is refused whatever the handler does.
    std::function<void(const std::string& url)> on_new_window;
    // A page load that finished.
    std::function<void(const std::string& url)> on_page_load;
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
};

// Builds native windows; implemented once per backend.
class WindowBackend {
public:
    virtual ~WindowBackend() = default;
    virtual std::expected<std::shared_ptr<Window>, std::string> create(const WindowOptions& options) = 0;
};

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
