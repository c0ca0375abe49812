#include "platform/linux/x11_pointer.hpp"

namespace zm::platform::linux_x11 {

DesktopRect root_rect(Display* display, Window root) {
    Window ignored_root;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(display, root, &ignored_root, &x, &y, &width, &height, &border, &depth)) return {};
    return {0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}

std::optional<Point> pointer_position(Display* display, Window root) {
    Window root_return, child;
    int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
    unsigned mask = 0;
    if (!XQueryPointer(display, root, &root_return, &child, &root_x, &root_y, &win_x, &win_y, &mask))
        return std::nullopt;
    return Point{root_x, root_y};
}

std::optional<Point> X11Pointer::position() const {
    return x_.with([&](Display* display) { return pointer_position(display, x_.root()); });
}

DesktopRect X11Pointer::virtual_desktop() const {
    return x_.with([&](Display* display) { return root_rect(display, x_.root()); });
}

}  // namespace zm::platform::linux_x11
