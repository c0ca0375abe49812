#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/desktop_windows.hpp"
#include "platform/linux/x11_connection.hpp"

namespace zm::platform::linux_x11 {

// Top-level windows through the window manager's published lists (EWMH), or the root window's
// children when no window manager runs. An id from outside is only acted on while the window
// is one of those top-level windows.
class X11Windows final : public DesktopWindows {
public:
    explicit X11Windows(X11Connection& connection);
    ~X11Windows() override;
    std::vector<WindowFacts> list() const override;
    std::optional<WindowId> foreground() const override;
    std::optional<WindowFacts> find(WindowId id) const override;
    bool restore(WindowId id) override;
    bool activate(WindowId id) override;
    bool request_close(WindowId id) override;

private:
    struct Atoms;
    std::vector<Window> top_level(Display* display) const;
    bool managed(Display* display) const;
    bool is_top_level(Display* display, WindowId id) const;
    std::vector<WindowFacts> facts(Display* display, std::span<const Window> windows,
                                   long current_desktop) const;
    void send_to_root(Display* display, Window window, Atom type, long a0, long a1) const;

    X11Connection& x_;
    std::unique_ptr<const Atoms> atoms_;
};

}  // namespace zm::platform::linux_x11
