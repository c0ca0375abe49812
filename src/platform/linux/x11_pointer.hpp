#pragma once

#include <X11/Xlib.h>

#include "platform/linux/x11_connection.hpp"
#include "platform/pointer.hpp"

namespace zm::platform::linux_x11 {

// The root window's rectangle, read from the server (monitors may have changed it since the
// connection opened); the root's origin is 0,0.
DesktopRect root_rect(Display* display, Window root);
// Where the pointer is on the root window; nullopt when it is on another screen.
std::optional<Point> pointer_position(Display* display, Window root);

class X11Pointer final : public Pointer {
public:
    explicit X11Pointer(X11Connection& connection) : x_(connection) {}
    std::optional<Point> position() const override;
    DesktopRect virtual_desktop() const override;

private:
    X11Connection& x_;
};

}  // namespace zm::platform::linux_x11
