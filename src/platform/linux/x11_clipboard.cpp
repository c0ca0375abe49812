#include "platform/linux/x11_clipboard.hpp"

#include <X11/Xatom.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/utf8.hpp"
#include "platform/linux/x11_connection.hpp"
#include "platform/linux/x11_events.hpp"

namespace zm::platform::linux_x11 {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long an owner may take to answer, and to hand over all of a long text.
constexpr auto READ_WAIT = 1s;
constexpr auto SERVER_TIME_WAIT = 1s;
// More forms than any owner offers; the rest of a longer list is not read.
constexpr long MAX_TARGETS = 256;

struct Atoms {
    Atom clipboard, targets, utf8, plain_utf8, text, timestamp, incr, transfer, stamp;

    explicit Atoms(Display* d)
        : clipboard(XInternAtom(d, "CLIPBOARD", False)),
          targets(XInternAtom(d, "TARGETS", False)),
          utf8(XInternAtom(d, "UTF8_STRING", False)),
          plain_utf8(XInternAtom(d, "text/plain;charset=utf-8", False)),
          text(XInternAtom(d, "TEXT", False)),
          timestamp(XInternAtom(d, "TIMESTAMP", False)),
          incr(XInternAtom(d, "INCR", False)),
          transfer(XInternAtom(d, "ZOLMAR_CLIPBOARD", False)),
          stamp(XInternAtom(d, "ZOLMAR_CLIPBOARD_STAMP", False)) {}
};

Window hidden_window(Display* d) {
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(d, w, PropertyChangeMask);
    return w;
}

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) utf8::append(out, c);
    return out;
}

// One property value of 8-bit items, deleted once read; at most `max_bytes` of it.
struct Property {
    Atom type = None;
    int format = 0;
    std::string bytes;
};

Property take_property(Display* d, Window w, Atom property, std::size_t max_bytes) {
    Property p;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const long longs = static_cast<long>((max_bytes + 3) / 4);
    if (XGetWindowProperty(d, w, property, 0, longs, True, AnyPropertyType, &p.type, &p.format, &items,
                           &after, &data) != Success)
        return {};
    if (data && p.format == 8)
        p.bytes.assign(reinterpret_cast<const char*>(data), std::min<std::size_t>(items, max_bytes));
    if (data) XFree(data);
    if (after > 0) XDeleteProperty(d, w, property);
    return p;
}

// The atoms of a TARGETS answer, deleted once read; nullopt when the answer is no list of atoms.
std::optional<std::vector<Atom>> take_atoms(Display* d, Window w, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, property, 0, MAX_TARGETS, True, AnyPropertyType, &type, &format, &items,
                           &after, &data) != Success)
        return std::nullopt;
    std::optional<std::vector<Atom>> atoms;
    // Xlib hands 32-bit items over as longs, which is what an Atom is.
    if (format == 32) {
        const auto* first = reinterpret_cast<const Atom*>(data);
        atoms.emplace(first, first + (data ? items : 0));
    }
    if (data) XFree(data);
    if (after > 0) XDeleteProperty(d, w, property);
    return atoms;
}

bool is_new_value(const XEvent& e, Window w, Atom property) {
    return e.type == PropertyNotify && e.xproperty.window == w && e.xproperty.atom == property &&
           e.xproperty.state == PropertyNewValue;
}

// Drops the property notices queued for `w`: they tell of values already read or about to be.
void forget_property_notices(Display* d, Window w) {
    XEvent stale;
    while (XCheckTypedWindowEvent(d, w, PropertyNotify, &stale)) {
    }
}

// The rest of an incremental transfer, which the owner sends in pieces as each is deleted. The
// notices of the INCR property itself were dropped before it was read and deleted, so every new
// value seen here is a piece, the first one included however fast the owner sent it.
std::optional<std::string> take_increments(Display* d, Window w, Atom property, std::size_t max_bytes,
                                           Clock::time_point deadline) {
    std::string bytes;
    while (bytes.size() < max_bytes) {
        if (!wait_for_event(d, deadline, [&](const XEvent& e) { return is_new_value(e, w, property); }))
            return std::nullopt;
        const Property piece = take_property(d, w, property, max_bytes - bytes.size());
        if (piece.bytes.empty()) break;
        bytes += piece.bytes;
    }
    return bytes;
}

}  // namespace

// Holds the selection on a connection of its own and serves it from a thread.
class X11Clipboard::Owner {
public:
    static std::expected<std::unique_ptr<Owner>, std::string> take(std::string text) {
        auto x = X11Connection::open();
        if (!x) return std::unexpected("clipboard open failed: " + x.error());
        std::unique_ptr<Owner> owner(new Owner(std::move(*x), std::move(text)));
        if (auto taken = owner->claim(); !taken) return std::unexpected(taken.error());
        owner->thread_ = std::thread([o = owner.get()] { o->serve(); });
        return owner;
    }

    ~Owner() {
        stopping_ = true;
        wake();
        if (thread_.joinable()) thread_.join();
        close(wake_[0]);
        close(wake_[1]);
    }

    // Serves `text` from now on; false when another client has taken the selection.
    bool replace(std::string_view text) {
        const bool owned =
            x_->with_events([&](Display* d) { return XGetSelectionOwner(d, atoms_->clipboard) == window_; });
        // The owner query may have queued events the thread has not seen.
        wake();
        std::lock_guard lock(mutex_);
        if (!owned || lost_) return false;
        text_ = std::string(text);
        return true;
    }

private:
    Owner(std::unique_ptr<X11Connection> x, std::string text) : x_(std::move(x)), text_(std::move(text)) {
        if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    }

    std::expected<void, std::string> claim() {
        return x_->with_events([&](Display* d) -> std::expected<void, std::string> {
            atoms_.emplace(d);
            connection_fd_ = ConnectionNumber(d);
            window_ = hidden_window(d);
            // The selection is taken at a real server time, so that requests from before it are
            // told apart; an empty append to our own window tells us the time.
            XChangeProperty(d, window_, atoms_->stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
            XFlush(d);
            const auto stamp = wait_for_event(d, Clock::now() + SERVER_TIME_WAIT, [&](const XEvent& e) {
                return e.type == PropertyNotify && e.xproperty.window == window_ &&
                       e.xproperty.atom == atoms_->stamp;
            });
            if (!stamp)
                return std::unexpected(std::string("clipboard set failed: the display did not answer"));
            taken_at_ = stamp->xproperty.time;
            XSetSelectionOwner(d, atoms_->clipboard, window_, taken_at_);
            if (XGetSelectionOwner(d, atoms_->clipboard) != window_)
                return std::unexpected(
                    std::string("clipboard set failed: the display refused the selection"));
            return {};
        });
    }

    void wake() {
        if (wake_[1] >= 0) (void)!write(wake_[1], "x", 1);
    }

    void serve() {
        while (!stopping_) {
            const bool lost = x_->with_events([&](Display* d) {
                while (XPending(d) > 0) {
                    XEvent event;
                    XNextEvent(d, &event);
                    if (event.type == SelectionRequest) answer(d, event.xselectionrequest);
                    if (event.type == SelectionClear && event.xselectionclear.selection == atoms_->clipboard)
                        return true;
                }
                return false;
            });
            if (lost) {
                std::lock_guard lock(mutex_);
                lost_ = true;
                return;
            }
            pollfd fds[] = {{connection_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            poll(fds, wake_[0] >= 0 ? 2 : 1, -1);
            char drain[64];
            while (wake_[0] >= 0 && read(wake_[0], drain, sizeof drain) > 0) {
            }
        }
    }

    void answer(Display* d, const XSelectionRequestEvent& request) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = d;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        reply.property = None;
        // Clients that predate the property field name none; the target stands in.
        const Atom property = request.property == None ? request.target : request.property;
        const bool current = request.time == CurrentTime || request.time >= taken_at_;
        if (request.selection == atoms_->clipboard && current &&
            put(d, request.requestor, property, request.target))
            reply.property = property;
        XSendEvent(d, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(d);
    }

    bool put(Display* d, Window requestor, Atom property, Atom target) {
        const Atoms& a = *atoms_;
        if (target == a.targets) {
            const Atom offered[] = {a.targets, a.utf8, a.text, a.timestamp};
            XChangeProperty(d, requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), std::size(offered));
            return true;
        }
        if (target == a.timestamp) {
            const long time = static_cast<long>(taken_at_);
            XChangeProperty(d, requestor, property, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&time), 1);
            return true;
        }
        if (target != a.utf8 && target != a.text) return false;
        std::lock_guard lock(mutex_);
        // One request carries it all: longer texts than a request holds are refused, not cut.
        const std::size_t max_bytes =
            static_cast<std::size_t>(std::max(XExtendedMaxRequestSize(d), XMaxRequestSize(d))) * 4 - 1024;
        if (text_.size() > max_bytes) return false;
        XChangeProperty(d, requestor, property, a.utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text_.data()), static_cast<int>(text_.size()));
        return true;
    }

    std::unique_ptr<X11Connection> x_;
    std::optional<Atoms> atoms_;
    int connection_fd_ = -1;
    Window window_ = None;
    Time taken_at_ = CurrentTime;
    std::mutex mutex_;  // over text_ and lost_
    std::string text_;
    bool lost_ = false;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

X11Clipboard::X11Clipboard() = default;

X11Clipboard::~X11Clipboard() = default;

std::expected<void, std::string> X11Clipboard::write_text(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (owner_ && owner_->replace(text)) return {};
    owner_.reset();
    auto owner = Owner::take(std::string(text));
    if (!owner) return std::unexpected(owner.error());
    owner_ = std::move(*owner);
    return {};
}

std::expected<std::string, std::string> X11Clipboard::read_text(std::size_t limit) {
    auto x = X11Connection::open();
    if (!x) return std::unexpected("clipboard_get_failed: " + x.error());
    // A character takes at most four bytes, so this many bytes hold the first `limit` of them.
    const std::size_t max_bytes = limit * 4;
    return (*x)->with_events([&](Display* d) -> std::expected<std::string, std::string> {
        const Atoms a(d);
        if (XGetSelectionOwner(d, a.clipboard) == None) return std::string();
        const Window w = hidden_window(d);
        const auto deadline = Clock::now() + READ_WAIT;
        // Asks the owner for the selection as `target`: false when it refuses that form.
        auto ask = [&](Atom target) -> std::expected<bool, std::string> {
            XConvertSelection(d, a.clipboard, target, a.transfer, w, CurrentTime);
            XFlush(d);
            const auto notified = wait_for_event(d, deadline, [&](const XEvent& e) {
                return e.type == SelectionNotify && e.xselection.requestor == w;
            });
            if (!notified) return std::unexpected(std::string("clipboard_busy"));
            return notified->xselection.property != None;
        };
        // The owner tells what it holds first: asked for text, some owners of a picture answer
        // with the picture's bytes. One that does not tell is asked for the text forms in turn.
        std::vector<Atom> asked = {a.utf8, a.plain_utf8, XA_STRING};
        const auto told = ask(a.targets);
        if (!told) return std::unexpected(told.error());
        if (*told) {
            if (const auto offered = take_atoms(d, w, a.transfer))
                std::erase_if(asked,
                              [&](Atom form) { return std::ranges::find(*offered, form) == offered->end(); });
        }
        for (const Atom target : asked) {
            const auto answered = ask(target);
            if (!answered) return std::unexpected(answered.error());
            if (!*answered) continue;  // refused after all
            // Before the read: reading deletes the property, and an owner sending in pieces
            // answers that deletion with its first piece at once.
            forget_property_notices(d, w);
            Property value = take_property(d, w, a.transfer, max_bytes);
            if (value.type == a.incr) {
                auto rest = take_increments(d, w, a.transfer, max_bytes, deadline);
                if (!rest) return std::unexpected(std::string("clipboard_busy"));
                value.bytes = std::move(*rest);
            } else if (value.format != 8) {
                continue;
            }
            // A text ends at its first NUL, as a C string does for the programs that wrote it.
            const std::string_view bytes = std::string_view(value.bytes).substr(0, value.bytes.find('\0'));
            const std::string text = target == XA_STRING ? latin1_to_utf8(bytes) : utf8::make_valid(bytes);
            return std::string(utf8::clip(text, limit));
        }
        return std::string();
    });
}

}  // namespace zm::platform::linux_x11
