#include "platform/linux/x11_connection.hpp"

#include <algorithm>
#include <vector>

namespace zm::platform::linux_x11 {
namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::pair<Display*, X11Connection*>> connections;
    XErrorHandler previous = nullptr;
    bool installed = false;
};

Registry& registry() {
    static Registry* r = new Registry;  // outlives every connection, whatever the exit order
    return *r;
}

}  // namespace

std::expected<std::unique_ptr<X11Connection>, std::string> X11Connection::open(const char* name) {
    Display* display = XOpenDisplay(name);
    if (!display) {
        const char* shown = name ? name : XDisplayName(nullptr);
        return std::unexpected(std::string("cannot open the X display \"") + (shown ? shown : "") + "\"");
    }
    std::unique_ptr<X11Connection> connection(new X11Connection(display));
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.connections.emplace_back(display, connection.get());
    if (!r.installed) {
        // Once only: the toolkit keeps the handler it found and restores it after its own traps.
        r.previous = XSetErrorHandler(&X11Connection::on_error);
        r.installed = true;
    }
    return connection;
}

X11Connection::X11Connection(Display* display) : display_(display), root_(DefaultRootWindow(display)) {}

X11Connection::~X11Connection() {
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        std::erase_if(r.connections, [&](const auto& entry) { return entry.second == this; });
    }
    XCloseDisplay(display_);
}

int X11Connection::on_error(Display* display, XErrorEvent* error) {
    Registry& r = registry();
    XErrorHandler previous = nullptr;
    {
        std::lock_guard lock(r.mutex);
        const auto it =
            std::ranges::find(r.connections, display, &std::pair<Display*, X11Connection*>::first);
        if (it != r.connections.end()) {
            it->second->error_code_ = error->error_code;
            return 0;
        }
        previous = r.previous;
    }
    // Another connection of the process (the toolkit's): its own handler decides.
    return previous ? previous(display, error) : 0;
}

bool X11Connection::synced_without_error() {
    XSync(display_, False);
    return error_code_.exchange(0) == 0;
}

void X11Connection::discard_events() {
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
    }
}

}  // namespace zm::platform::linux_x11
