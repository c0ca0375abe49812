#include "platform/linux/x11_screen.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <gio/gio.h>

#include "platform/change_marks.hpp"
#include "platform/linux/screen_locker.hpp"
#include "platform/linux/x11_connection.hpp"

// X.h names a query class this way; the program's pointer picture has the name.
#undef CursorShape

namespace zm::platform::linux_x11 {
namespace {

using namespace std::chrono_literals;

// The locker is asked at most this often; captures run many times a second.
constexpr auto LOCKER_CHECK_INTERVAL = 500ms;
constexpr int LOCKER_CALL_TIMEOUT_MS = 200;

std::optional<std::int32_t> read_int(std::string_view& text) {
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    auto [next, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || next == text.data()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(next - text.data()));
    return value;
}

bool take(std::string_view& text, char c) {
    if (text.empty() || text.front() != c) return false;
    text.remove_prefix(1);
    return true;
}

// Whether the session's screen locker is showing; false when there is none to ask.
bool locker_active() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    const bool active = linux_dbus::screen_locker_active(bus, LOCKER_CALL_TIMEOUT_MS);
    g_object_unref(bus);
    return active;
}

// A shared-memory image the X server copies the screen into.
struct ShmImage {
    XImage* image = nullptr;
    XShmSegmentInfo segment{};
    int width = 0;
    int height = 0;
};

}  // namespace

std::optional<std::vector<MonitorRect>> parse_monitor_layout(std::string_view text) {
    std::vector<MonitorRect> monitors;
    while (!text.empty()) {
        MonitorRect m;
        const auto width = read_int(text);
        if (!width || !take(text, 'x')) return std::nullopt;
        const auto height = read_int(text);
        if (!height || !take(text, '+')) return std::nullopt;
        const auto left = read_int(text);
        if (!left || !take(text, '+')) return std::nullopt;
        const auto top = read_int(text);
        if (!top || *width < 1 || *height < 1) return std::nullopt;
        m = {*left, *top, *width, *height, take(text, '*')};
        monitors.push_back(m);
        if (!text.empty() && (!take(text, ',') || text.empty())) return std::nullopt;
    }
    if (monitors.empty()) return std::nullopt;
    return monitors;
}

void name_primary(std::vector<MonitorRect>& monitors) {
    if (std::ranges::any_of(monitors, [](const MonitorRect& m) { return m.primary; })) return;
    for (auto& m : monitors)
        if (m.left == 0 && m.top == 0) {
            m.primary = true;
            return;
        }
}

struct X11Screen::Impl {
    // Used by one thread at a time; its errors are recorded against it rather than left to the
    // process-wide handler, whose default ends the program. Its events are read here, never dropped:
    // they carry the damage notices.
    std::unique_ptr<X11Connection> x;
    std::optional<std::vector<MonitorRect>> layout;
    ShmImage shm;
    // Drawing anywhere on the root window, its children included, sends one notice and no more
    // until the notice is re-armed; each re-arm moves the change mark on. Made at the first
    // reading, so that the server keeps no region for a program that never shares its screen;
    // 0 without the extension, or once the server refused it.
    bool damage_asked = false;
    Damage damage = 0;
    int damage_event_base = 0;
    ChangeMarks changes;
    std::atomic<int> secure_override{-1};  // -1: ask the locker
    mutable std::mutex locker_mutex;
    mutable std::chrono::steady_clock::time_point locker_checked{};
    mutable bool locker_was_active = false;

    ~Impl() {
        if (!x) return;
        x->with_events([&](Display* display) {
            release_image(display);
            if (damage) XDamageDestroy(display, damage);
        });
    }

    void watch_damage(Display* display) {
        damage_asked = true;
        int error_base = 0, major = 0, minor = 0;
        if (!XDamageQueryExtension(display, &damage_event_base, &error_base) ||
            !XDamageQueryVersion(display, &major, &minor))
            return;
        damage = XDamageCreate(display, x->root(), XDamageReportNonEmpty);
        if (!x->synced_without_error()) damage = 0;
    }

    // Without a damage object the server tells nothing more, and every capture copies and compares.
    void forget_damage(Display* display) {
        XDamageDestroy(display, damage);
        (void)x->synced_without_error();
        damage = 0;
    }

    void release_image(Display* display) {
        if (!shm.image) return;
        XShmDetach(display, &shm.segment);
        // A refused detach leaves nothing to undo; its error must not fail the next attach.
        (void)x->synced_without_error();
        XDestroyImage(shm.image);
        shmdt(shm.segment.shmaddr);
        shm = {};
    }

    bool ensure_image(Display* display, int width, int height) {
        if (shm.image && shm.width == width && shm.height == height) return true;
        release_image(display);
        const int screen = DefaultScreen(display);
        XImage* image =
            XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                            nullptr, &shm.segment, width, height);
        if (!image) return false;
        shm.segment.shmid =
            shmget(IPC_PRIVATE, std::size_t(image->bytes_per_line) * height, IPC_CREAT | 0600);
        if (shm.segment.shmid < 0) {
            XDestroyImage(image);
            return false;
        }
        shm.segment.shmaddr = image->data = static_cast<char*>(shmat(shm.segment.shmid, nullptr, 0));
        shm.segment.readOnly = False;
        // Marked for removal at once: it goes away with the last detach, even after a crash.
        shmctl(shm.segment.shmid, IPC_RMID, nullptr);
        const bool mapped = shm.segment.shmaddr != reinterpret_cast<char*>(-1);
        // The server attaches the segment itself and may refuse, such as when it cannot see this
        // process's shared memory; the refusal comes back as an error.
        if (!mapped || !XShmAttach(display, &shm.segment) || !x->synced_without_error()) {
            if (mapped) shmdt(shm.segment.shmaddr);
            image->data = nullptr;
            XDestroyImage(image);
            shm = {};
            return false;
        }
        shm.image = image;
        shm.width = width;
        shm.height = height;
        return true;
    }
};

X11Screen::X11Screen(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
X11Screen::~X11Screen() = default;

std::unique_ptr<X11Screen> X11Screen::open(const char* display_name) {
    auto connection = X11Connection::open(display_name);
    if (!connection) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->x = std::move(*connection);
    const bool usable = impl->x->with_events([](Display* display) {
        int event_base = 0, error_base = 0;
        return XShmQueryExtension(display) && XFixesQueryExtension(display, &event_base, &error_base);
    });
    if (!usable) return nullptr;
    if (const char* layout = std::getenv("ZOLMAR_X11_MONITORS")) {
        impl->layout = parse_monitor_layout(layout);
        if (impl->layout) name_primary(*impl->layout);
    }
    return std::unique_ptr<X11Screen>(new X11Screen(std::move(impl)));
}

std::vector<MonitorRect> X11Screen::monitors() const {
    if (impl_->layout) return *impl_->layout;
    std::vector<MonitorRect> found;
    impl_->x->with_events([&](Display* display) {
        int count = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(display, impl_->x->root(), True, &count);
        for (int i = 0; monitors && i < count; ++i) {
            const XRRMonitorInfo& m = monitors[i];
            found.push_back({m.x, m.y, m.width, m.height, m.primary != 0});
        }
        if (monitors) XRRFreeMonitors(monitors);
    });
    name_primary(found);
    return found;
}

bool X11Screen::input_desktop_is_default() const {
    if (const int forced = impl_->secure_override.load(); forced >= 0) return forced == 0;
    std::lock_guard lock(impl_->locker_mutex);
    const auto now = std::chrono::steady_clock::now();
    if (now - impl_->locker_checked >= LOCKER_CHECK_INTERVAL) {
        impl_->locker_was_active = locker_active();
        impl_->locker_checked = now;
    }
    return !impl_->locker_was_active;
}

void X11Screen::set_secure_override(std::optional<bool> secure) {
    impl_->secure_override = secure ? (*secure ? 1 : 0) : -1;
}

std::shared_ptr<const CursorShape> X11Screen::cursor() const {
    XFixesCursorImage* image =
        impl_->x->with_events([](Display* display) { return XFixesGetCursorImage(display); });
    if (!image) return nullptr;
    auto shape = std::make_shared<CursorShape>();
    shape->position = {image->x, image->y};
    shape->hot_spot = {image->xhot, image->yhot};
    shape->width = image->width;
    shape->height = image->height;
    shape->handle = static_cast<std::uint32_t>(image->cursor_serial);
    shape->pixels.resize(std::size_t(image->width) * image->height * 4);
    // Premultiplied ARGB in the low 32 bits of each long: little-endian B, G, R, A.
    for (std::size_t i = 0; i < std::size_t(image->width) * image->height; ++i) {
        const auto argb = static_cast<std::uint32_t>(image->pixels[i]);
        std::memcpy(shape->pixels.data() + i * 4, &argb, 4);
    }
    XFree(image);
    return shape;
}

std::expected<void, std::string> X11Screen::copy_area(const DesktopRect& area,
                                                      const std::function<void(const PixelView&)>& use) {
    return impl_->x->with_events([&](Display* display) -> std::expected<void, std::string> {
        // Asked each time: the size this connection was told when it opened is stale once XRandR
        // resizes the screen.
        Window root = 0;
        int x = 0, y = 0;
        unsigned int geometry_width = 0, geometry_height = 0, border = 0, depth = 0;
        if (!XGetGeometry(display, impl_->x->root(), &root, &x, &y, &geometry_width, &geometry_height,
                          &border, &depth))
            return std::unexpected(std::string("get_dc_failed"));
        const int root_width = static_cast<int>(geometry_width);
        const int root_height = static_cast<int>(geometry_height);
        // The server refuses a copy that leaves the root window, so the rectangle is kept inside;
        // a resize between the two requests still makes the copy fail, and only the copy.
        const int left = std::clamp(area.left, 0, root_width);
        const int top = std::clamp(area.top, 0, root_height);
        const int width = std::min(area.width, root_width - left);
        const int height = std::min(area.height, root_height - top);
        if (width <= 0 || height <= 0) return std::unexpected(std::string("get_dc_failed"));
        if (!impl_->ensure_image(display, width, height))
            return std::unexpected(std::string("create_dc_failed"));
        XImage* image = impl_->shm.image;
        if (image->bits_per_pixel != 32)
            return std::unexpected(std::string("dib_failed: not a 32-bit screen"));
        if (!XShmGetImage(display, impl_->x->root(), image, left, top, AllPlanes))
            return std::unexpected(std::string("stretch_blt_failed"));
        use({reinterpret_cast<const std::uint8_t*>(image->data), std::size_t(image->bytes_per_line) * height,
             static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
             static_cast<std::size_t>(image->bytes_per_line)});
        return {};
    });
}

std::optional<std::uint64_t> X11Screen::change_mark(const DesktopRect& area) {
    return impl_->x->with_events([&](Display* display) -> std::optional<std::uint64_t> {
        if (!impl_->damage_asked) impl_->watch_damage(display);
        if (!impl_->damage) return std::nullopt;
        // After a round trip, the notice of anything the server drew before this reading is here.
        XSync(display, False);
        bool damaged = false;
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            damaged |= event.type == impl_->damage_event_base + XDamageNotify;
        }
        if (damaged) {
            // Taken out and re-armed before any later copy on this connection, so drawing after it
            // is noticed. Only the monitors it touched move on: one playing a video elsewhere must
            // not make a still one send whole pictures. A refused re-arm would leave the marks
            // still for good: the screen is compared instead.
            const XserverRegion drawn = XFixesCreateRegion(display, nullptr, 0);
            XDamageSubtract(display, impl_->damage, None, drawn);
            int count = 0;
            XRectangle* rects = impl_->x->synced_without_error() ? XFixesFetchRegion(display, drawn, &count) : nullptr;
            XFixesDestroyRegion(display, drawn);
            if (!rects || !impl_->x->synced_without_error()) {
                if (rects) XFree(rects);
                impl_->forget_damage(display);
                return std::nullopt;
            }
            for (int i = 0; i < count; ++i)
                impl_->changes.drawn({rects[i].x, rects[i].y, rects[i].width, rects[i].height});
            XFree(rects);
        }
        return impl_->changes.mark(area);
    });
}

}  // namespace zm::platform::linux_x11
