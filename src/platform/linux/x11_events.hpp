#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <optional>

namespace zm::platform::linux_x11 {

// Waits until an event that `match` accepts arrives on the connection, at most until `deadline`;
// other events stay queued. The caller has the connection to itself.
std::optional<XEvent> wait_for_event(Display* display, std::chrono::steady_clock::time_point deadline,
                                     const std::function<bool(const XEvent&)>& match);

}  // namespace zm::platform::linux_x11
