#include "platform/linux/x11_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/utf8.hpp"

namespace zm::platform::linux_x11 {
namespace {

// How long a window manager may take to hand over the focus before activating counts as refused.
constexpr auto ACTIVATION_WAIT = std::chrono::milliseconds(500);
constexpr long ALL_DESKTOPS = 0xFFFFFFFF;
// Requests on behalf of the user, as a pager or taskbar sends them.
constexpr long SOURCE_PAGER = 2;

// A property's items; empty when it is missing or of another format.
template <class T>
std::vector<T> property(Display* display, Window window, Atom name, Atom type) {
    Atom actual_type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, name, 0, 1 << 16, False, type, &actual_type, &format, &count,
                           &after, &data) != Success)
        return {};
    std::vector<T> items;
    const int wanted = sizeof(T) == 1 ? 8 : 32;
    if (data && actual_type == type && format == wanted) {
        // Xlib hands 32-bit items over as longs.
        if constexpr (sizeof(T) == 1)
            items.assign(data, data + count);
        else
            items.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
    }
    if (data) XFree(data);
    return items;
}

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class R>
using Reply = std::unique_ptr<R, FreeReply>;

// The answer to a property request sent earlier; null when the window is gone or has no such
// property. The error of a gone window is taken here, so it never reaches the connection's
// error record.
Reply<xcb_get_property_reply_t> take(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, &error));
    std::free(error);
    return reply;
}

// A property's items as the typed read gives them: empty unless type and format match.
template <class T>
std::vector<T> items_of(const xcb_get_property_reply_t* reply, Atom type) {
    std::vector<T> items;
    const int wanted = sizeof(T) == 1 ? 8 : 32;
    if (!reply || reply->type != type || reply->format != wanted) return items;
    const void* data = xcb_get_property_value(reply);
    const auto bytes = static_cast<std::size_t>(xcb_get_property_value_length(reply));
    if constexpr (sizeof(T) == 1) {
        const auto* first = static_cast<const unsigned char*>(data);
        items.assign(first, first + bytes);
    } else {
        // 32-bit items travel as such; Xlib widens them to longs, and so do we.
        const auto* first = static_cast<const std::uint32_t*>(data);
        items.assign(first, first + bytes / 4);
    }
    return items;
}

// WM_NAME in whatever text encoding the client chose.
std::string legacy_title(Display* display, const xcb_get_property_reply_t* reply) {
    if (!reply || reply->type == XCB_NONE || reply->format != 8) return {};
    XTextProperty text{};
    text.value = static_cast<unsigned char*>(xcb_get_property_value(reply));
    text.encoding = reply->type;
    text.format = reply->format;
    text.nitems = static_cast<unsigned long>(xcb_get_property_value_length(reply));
    std::string title;
    char** list = nullptr;
    int count = 0;
    if (Xutf8TextPropertyToTextList(display, &text, &list, &count) >= Success && list) {
        if (count > 0) title = utf8::make_valid(list[0]);
        XFreeStringList(list);
    }
    return title;
}

template <class T>
bool contains(const std::vector<T>& items, T wanted) {
    return std::ranges::find(items, wanted) != items.end();
}

std::optional<long> cardinal(Display* display, Window window, Atom name) {
    const auto items = property<long>(display, window, name, XA_CARDINAL);
    if (items.empty()) return std::nullopt;
    return items.front();
}

std::uint32_t pid_from_server(Display* display, Window window) {
    XResClientIdSpec wanted{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    std::uint32_t pid = 0;
    if (XResQueryClientIds(display, 1, &wanted, &count, &values) == Success) {
        for (long i = 0; i < count && pid == 0; ++i) {
            const pid_t found = XResGetClientPid(&values[i]);
            if (found > 0) pid = static_cast<std::uint32_t>(found);
        }
        XResClientIdsDestroy(count, values);
    }
    return pid;
}

}  // namespace

struct X11Windows::Atoms {
    explicit Atoms(Display* d) {
        const char* names[] = {"_NET_CLIENT_LIST_STACKING",
                               "_NET_ACTIVE_WINDOW",
                               "_NET_WM_NAME",
                               "UTF8_STRING",
                               "_NET_WM_PID",
                               "_NET_WM_STATE",
                               "_NET_WM_STATE_HIDDEN",
                               "_NET_WM_STATE_SKIP_TASKBAR",
                               "_NET_WM_WINDOW_TYPE",
                               "_NET_WM_WINDOW_TYPE_UTILITY",
                               "_NET_WM_WINDOW_TYPE_TOOLBAR",
                               "_NET_WM_WINDOW_TYPE_MENU",
                               "_NET_WM_WINDOW_TYPE_SPLASH",
                               "_NET_WM_WINDOW_TYPE_DOCK",
                               "_NET_WM_WINDOW_TYPE_DESKTOP",
                               "_NET_WM_DESKTOP",
                               "_NET_CURRENT_DESKTOP",
                               "_NET_CLOSE_WINDOW",
                               "_NET_SUPPORTING_WM_CHECK",
                               "WM_STATE",
                               "WM_PROTOCOLS",
                               "WM_DELETE_WINDOW"};
        Atom* out[] = {&client_list_stacking,
                       &active_window,
                       &wm_name,
                       &utf8_string,
                       &wm_pid,
                       &wm_state,
                       &state_hidden,
                       &state_skip_taskbar,
                       &window_type,
                       &type_utility,
                       &type_toolbar,
                       &type_menu,
                       &type_splash,
                       &type_dock,
                       &type_desktop,
                       &wm_desktop,
                       &current_desktop,
                       &close_window,
                       &supporting_wm_check,
                       &icccm_state,
                       &protocols,
                       &delete_window};
        Atom atoms[std::size(names)];
        XInternAtoms(d, const_cast<char**>(names), static_cast<int>(std::size(names)), False, atoms);
        for (std::size_t i = 0; i < std::size(names); ++i) *out[i] = atoms[i];
    }
    Atom client_list_stacking, active_window, wm_name, utf8_string, wm_pid, wm_state, state_hidden,
        state_skip_taskbar, window_type, type_utility, type_toolbar, type_menu, type_splash, type_dock,
        type_desktop, wm_desktop, current_desktop, close_window, supporting_wm_check, icccm_state, protocols,
        delete_window;
};

X11Windows::X11Windows(X11Connection& connection)
    : x_(connection), atoms_(x_.with([](Display* d) { return std::make_unique<const Atoms>(d); })) {}

X11Windows::~X11Windows() = default;

bool X11Windows::managed(Display* display) const {
    // A window manager that is gone may leave its lists behind; its check window goes with it.
    const auto check = property<long>(display, x_.root(), atoms_->supporting_wm_check, XA_WINDOW);
    if (check.empty()) return false;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, static_cast<Window>(check.front()), &attributes) != 0) return true;
    // The error the missing check window raised answers this question; left noted, it would
    // fail the request the caller makes next.
    (void)x_.synced_without_error();
    return false;
}

std::vector<Window> X11Windows::top_level(Display* display) const {
    std::vector<Window> windows;
    if (managed(display)) {
        for (long w : property<long>(display, x_.root(), atoms_->client_list_stacking, XA_WINDOW))
            windows.push_back(static_cast<Window>(w));
    } else {
        Window root_return, parent;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, x_.root(), &root_return, &parent, &children, &count) && children) {
            windows.assign(children, children + count);
            XFree(children);
        }
    }
    // Both lists run bottom to top.
    std::ranges::reverse(windows);
    return windows;
}

bool X11Windows::is_top_level(Display* display, WindowId id) const {
    return id != 0 && contains(top_level(display), static_cast<Window>(id));
}

std::vector<WindowFacts> X11Windows::facts(Display* display, std::span<const Window> windows,
                                           long current_desktop) const {
    // Every request for every window goes out before the first answer is read: a scan costs one
    // round trip to the server instead of eight per window.
    xcb_connection_t* c = XGetXCBConnection(display);
    const auto ask = [&](Window window, Atom name, Atom type) {
        return xcb_get_property(c, 0, static_cast<xcb_window_t>(window), static_cast<xcb_atom_t>(name),
                                static_cast<xcb_atom_t>(type), 0, 1 << 16);
    };
    struct Asked {
        xcb_get_property_cookie_t pid, name, legacy_name, states, icccm, desktop, types, transient_for;
        xcb_get_window_attributes_cookie_t attributes;
    };
    std::vector<Asked> asked;
    asked.reserve(windows.size());
    for (Window window : windows) {
        asked.push_back({
            .pid = ask(window, atoms_->wm_pid, XA_CARDINAL),
            .name = ask(window, atoms_->wm_name, atoms_->utf8_string),
            .legacy_name = ask(window, XA_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY),
            .states = ask(window, atoms_->wm_state, XA_ATOM),
            .icccm = ask(window, atoms_->icccm_state, atoms_->icccm_state),
            .desktop = ask(window, atoms_->wm_desktop, XA_CARDINAL),
            .types = ask(window, atoms_->window_type, XA_ATOM),
            .transient_for = ask(window, XA_WM_TRANSIENT_FOR, XA_WINDOW),
            .attributes = xcb_get_window_attributes(c, static_cast<xcb_window_t>(window)),
        });
    }

    const Atom tool_types[] = {atoms_->type_utility, atoms_->type_toolbar, atoms_->type_menu,
                               atoms_->type_splash,  atoms_->type_dock,    atoms_->type_desktop};
    std::vector<WindowFacts> rows;
    rows.reserve(windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const Window window = windows[i];
        const Asked& a = asked[i];
        WindowFacts& f = rows.emplace_back();
        f.id = window;

        const auto pid = items_of<long>(take(c, a.pid).get(), XA_CARDINAL);
        const auto name = items_of<unsigned char>(take(c, a.name).get(), atoms_->utf8_string);
        const auto legacy_name = take(c, a.legacy_name);
        const auto states = items_of<long>(take(c, a.states).get(), XA_ATOM);
        const auto icccm = items_of<long>(take(c, a.icccm).get(), atoms_->icccm_state);
        const auto desktop = items_of<long>(take(c, a.desktop).get(), XA_CARDINAL);
        const auto types = items_of<long>(take(c, a.types).get(), XA_ATOM);
        const auto transient_for = items_of<long>(take(c, a.transient_for).get(), XA_WINDOW);
        xcb_generic_error_t* error = nullptr;
        const Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, a.attributes, &error));
        std::free(error);

        if (!pid.empty() && pid.front() > 0)
            f.pid = static_cast<std::uint32_t>(pid.front());
        else
            f.pid = pid_from_server(display, window);
        f.title = !name.empty() ? utf8::make_valid(std::string(name.begin(), name.end()))
                                : legacy_title(display, legacy_name.get());
        f.minimized = contains(states, static_cast<long>(atoms_->state_hidden)) ||
                      (!icccm.empty() && icccm.front() == IconicState);
        f.visible = attributes && (attributes->map_state == XCB_MAP_STATE_VIEWABLE || f.minimized);
        if (!desktop.empty())
            f.cloaked = desktop.front() != ALL_DESKTOPS && desktop.front() != current_desktop;
        f.tool_window =
            contains(states, static_cast<long>(atoms_->state_skip_taskbar)) ||
            std::ranges::any_of(tool_types, [&](Atom t) { return contains(types, static_cast<long>(t)); });
        f.owned = !transient_for.empty() && transient_for.front() != None &&
                  static_cast<Window>(transient_for.front()) != x_.root();
    }
    return rows;
}

std::vector<WindowFacts> X11Windows::list() const {
    return x_.with([&](Display* display) {
        const long desktop = cardinal(display, x_.root(), atoms_->current_desktop).value_or(0);
        return facts(display, top_level(display), desktop);
    });
}

std::optional<WindowId> X11Windows::foreground() const {
    return x_.with([&](Display* display) -> std::optional<WindowId> {
        if (managed(display)) {
            const auto active = property<long>(display, x_.root(), atoms_->active_window, XA_WINDOW);
            if (active.empty() || active.front() == 0) return std::nullopt;
            return static_cast<WindowId>(active.front());
        }
        Window focus = None;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        if (focus == None || focus == PointerRoot) return std::nullopt;
        return static_cast<WindowId>(focus);
    });
}

std::optional<WindowFacts> X11Windows::find(WindowId id) const {
    return x_.with([&](Display* display) -> std::optional<WindowFacts> {
        if (!is_top_level(display, id)) return std::nullopt;
        const long desktop = cardinal(display, x_.root(), atoms_->current_desktop).value_or(0);
        const Window window = static_cast<Window>(id);
        return facts(display, std::span(&window, 1), desktop).front();
    });
}

void X11Windows::send_to_root(Display* display, Window window, Atom type, long a0, long a1) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = a0;
    event.xclient.data.l[1] = a1;
    XSendEvent(display, x_.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

bool X11Windows::restore(WindowId id) {
    return x_.with([&](Display* display) {
        if (!is_top_level(display, id)) return false;
        // Mapping an iconic window is how a client asks the window manager for it back.
        XMapWindow(display, static_cast<Window>(id));
        return x_.synced_without_error();
    });
}

bool X11Windows::activate(WindowId id) {
    const bool sent = x_.with([&](Display* display) {
        if (!is_top_level(display, id)) return false;
        const auto window = static_cast<Window>(id);
        if (managed(display)) {
            send_to_root(display, window, atoms_->active_window, SOURCE_PAGER, CurrentTime);
        } else {
            XRaiseWindow(display, window);
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
        }
        return x_.synced_without_error();
    });
    if (!sent) return false;
    // The window manager decides in its own time; give it a moment.
    const auto deadline = std::chrono::steady_clock::now() + ACTIVATION_WAIT;
    for (;;) {
        if (foreground() == id) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool X11Windows::request_close(WindowId id) {
    return x_.with([&](Display* display) {
        if (!is_top_level(display, id)) return false;
        const auto window = static_cast<Window>(id);
        if (managed(display)) {
            send_to_root(display, window, atoms_->close_window, CurrentTime, SOURCE_PAGER);
            return x_.synced_without_error();
        }
        const auto protocols = property<long>(display, window, atoms_->protocols, XA_ATOM);
        if (!contains(protocols, static_cast<long>(atoms_->delete_window))) return false;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = atoms_->protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(atoms_->delete_window);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        return x_.synced_without_error();
    });
}

}  // namespace zm::platform::linux_x11
