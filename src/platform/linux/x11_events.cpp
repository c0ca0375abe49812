#include "platform/linux/x11_events.hpp"

#include <poll.h>

#include <algorithm>

namespace zm::platform::linux_x11 {
namespace {

struct Matcher {
    const std::function<bool(const XEvent&)>* match;
};

Bool matches(Display*, XEvent* event, XPointer arg) {
    const auto* m = reinterpret_cast<const Matcher*>(arg);
    return (*m->match)(*event) ? True : False;
}

}  // namespace

std::optional<XEvent> wait_for_event(Display* display, std::chrono::steady_clock::time_point deadline,
                                     const std::function<bool(const XEvent&)>& match) {
    Matcher matcher{&match};
    for (;;) {
        XEvent event;
        // Reads what the server has sent so far, then looks through the queue.
        if (XCheckIfEvent(display, &event, matches, reinterpret_cast<XPointer>(&matcher))) return event;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1000)));
    }
}

}  // namespace zm::platform::linux_x11
