#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <string>

namespace zm::platform::linux_x11 {

// One Xlib connection, used by one thread at a time. Xlib reports protocol errors later and
// through one handler for the whole process, whose default ends the process; ours notes the
// error against the connection that caused it, so that a request naming a window that has just
// gone fails that one call and nothing else.
class X11Connection {
public:
    // The display of the environment ($DISPLAY) when name is null.
    static std::expected<std::unique_ptr<X11Connection>, std::string> open(const char* name = nullptr);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    // Runs f(display) alone on the connection, after dropping the events the server sent
    // unasked (mapping changes reach every client).
    template <class F>
    auto with(F&& f) {
        std::lock_guard lock(mutex_);
        discard_events();
        error_code_ = 0;
        return f(display_);
    }

    // For a connection whose events its user reads itself (a selection owner, a window of its
    // own): runs f(display) alone on the connection and keeps the events waiting.
    template <class F>
    auto with_events(F&& f) {
        std::lock_guard lock(mutex_);
        error_code_ = 0;
        return f(display_);
    }

    // Within with(): waits until the server has handled every request so far and tells whether
    // none of them failed since with() began (or since the last call of this).
    bool synced_without_error();

    Window root() const { return root_; }

private:
    explicit X11Connection(Display* display);
    void discard_events();
    static int on_error(Display* display, XErrorEvent* error);

    std::mutex mutex_;
    Display* display_;
    Window root_;
    std::atomic<int> error_code_{0};
};

}  // namespace zm::platform::linux_x11
