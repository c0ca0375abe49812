#include "platform/linux/x11_input.hpp"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <ranges>
#include <span>
#include <unordered_set>
#include <vector>

#include "platform/linux/x11_pointer.hpp"

namespace zm::platform::linux_x11 {
namespace {

// Long enough for a busy client to read a key typed on a lent keycode before it changes back: a
// client reads the symbol only when it gets to the event, and one stalled for longer types nothing
// (400 ms lost characters under load). Keeping a spare keycode mapped costs nothing meanwhile.
constexpr auto GIVE_BACK_DELAY = std::chrono::seconds(5);
// One wheel click, in the units the records carry.
constexpr std::int32_t WHEEL_DELTA = 120;

constexpr unsigned BUTTON_WHEEL_UP = 4, BUTTON_WHEEL_DOWN = 5, BUTTON_WHEEL_LEFT = 6, BUTTON_WHEEL_RIGHT = 7;

struct ButtonFlag {
    std::uint32_t flag;
    unsigned button;
    bool down;
};
constexpr ButtonFlag BUTTON_FLAGS[] = {
    {MOUSEEVENTF_LEFTDOWN, 1, true}, {MOUSEEVENTF_LEFTUP, 1, false},    {MOUSEEVENTF_RIGHTDOWN, 3, true},
    {MOUSEEVENTF_RIGHTUP, 3, false}, {MOUSEEVENTF_MIDDLEDOWN, 2, true}, {MOUSEEVENTF_MIDDLEUP, 2, false},
};

bool is_high_surrogate(std::uint16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(std::uint16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Whole clicks out of the wheel amount plus what earlier turns left over; the rest stays.
std::int32_t take_clicks(std::int32_t& rest, std::int32_t amount) {
    const std::int64_t total = static_cast<std::int64_t>(rest) + amount;
    const std::int64_t clicks = total / WHEEL_DELTA;
    rest = static_cast<std::int32_t>(total - clicks * WHEEL_DELTA);
    return static_cast<std::int32_t>(clicks);
}

void click(Display* display, unsigned button, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
    }
}

// A pixel coordinate moved by a relative amount of any size, kept within the desktop's extent.
std::int32_t moved_within(std::int32_t at, std::int32_t by, std::int32_t origin, std::int32_t extent) {
    const std::int64_t last = static_cast<std::int64_t>(origin) + std::max(extent, 1) - 1;
    return static_cast<std::int32_t>(
        std::clamp(static_cast<std::int64_t>(at) + by, std::int64_t{origin}, last));
}

struct FreeXkb {
    void operator()(XkbDescPtr xkb) const { XkbFreeKeyboard(xkb, XkbAllComponentsMask, True); }
};
// One keyboard device's controls as read, its per-key repeat mask among them.
using Controls = std::unique_ptr<XkbDescRec, FreeXkb>;

// One keyboard device's per-key repeat mask and enabled controls; null when they cannot be read.
Controls read_controls(Display* display, unsigned device) {
    Controls controls(XkbAllocKeyboard());
    if (!controls) return nullptr;
    controls->device_spec = static_cast<unsigned short>(device);
    constexpr unsigned WANTED = XkbPerKeyRepeatMask | XkbControlsEnabledMask;
    if (XkbGetControls(display, WANTED, controls.get()) != Success || !controls->ctrls) return nullptr;
    return controls;
}

// The master keyboard paired with this client's pointer (the one XTest types through) first, then
// every keyboard attached to it, each as the server has it now; empty when the master's cannot be
// read.
std::vector<Controls> keyboard_controls(Display* display) {
    std::vector<Controls> out;
    int pointer = 0;
    if (!XIGetClientPointer(display, None, &pointer)) return out;
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    const std::span<XIDeviceInfo> all(devices, devices ? static_cast<std::size_t>(count) : 0);
    const auto read = [&](int device) {
        Controls controls = read_controls(display, static_cast<unsigned>(device));
        if (!controls) return false;
        out.push_back(std::move(controls));
        return true;
    };
    const auto paired = std::ranges::find(all, pointer, &XIDeviceInfo::deviceid);
    if (paired != all.end() && read(paired->attachment))
        for (const XIDeviceInfo& d : all)
            if (d.use == XISlaveKeyboard && d.attachment == paired->attachment) read(d.deviceid);
    if (devices) XIFreeDeviceInfo(devices);
    return out;
}

bool speaks_xinput2(Display* display) {
    int opcode = 0, event = 0, error = 0, major = 2, minor = 0;
    return XQueryExtension(display, "XInputExtension", &opcode, &event, &error) &&
           XIQueryVersion(display, &major, &minor) == Success;
}

// The keyboards as `keyboard_controls` gives them, none on a server without XInput 2; whether it
// has it is asked once and kept in `speaks`.
std::vector<Controls> keyboards_of(Display* display, std::optional<bool>& speaks) {
    if (!speaks) speaks = speaks_xinput2(display);
    return *speaks ? keyboard_controls(display) : std::vector<Controls>{};
}

// For each record, whether it is a key-down whose key a later record of the batch lets go of. Keys
// are told apart as the records name them: a character by its UTF-16 unit, any other key by its
// virtual key.
std::vector<bool> released_later(std::span<const InputRecord> batch) {
    std::vector<bool> out(batch.size());
    std::unordered_set<std::uint32_t> released;
    for (std::size_t i = batch.size(); i-- > 0;) {
        const auto* key = std::get_if<KeyboardInput>(&batch[i]);
        if (!key) continue;
        const std::uint32_t id =
            (key->flags & KEYEVENTF_UNICODE) ? 0x10000U | key->scan : std::uint32_t{key->virtual_key};
        if (key->flags & KEYEVENTF_KEYUP)
            released.insert(id);
        else
            out[i] = released.contains(id);
    }
    return out;
}

}  // namespace

// One batch, replayed on the connection. It reads the keymap once and the pointer at most once.
class X11Input::Batch {
public:
    Batch(X11Input& sink, Display* display, Window root)
        : sink_(sink), display_(display), root_(root), keymap_(Keymap::read(display)) {}

    // released_later: the batch lets go of this key further on, before the server could repeat it.
    void key(const KeyboardInput& key, bool released_later) {
        const bool down = !(key.flags & KEYEVENTF_KEYUP);
        released_later_ = released_later;
        if (!(key.flags & KEYEVENTF_UNICODE)) {
            const bool extended = key.flags & KEYEVENTF_EXTENDEDKEY;
            KeySym keysym = keysym_for_virtual_key(key.virtual_key, extended);
            // Held keys are recorded by their code alone, so a release may lack its press's
            // flag: it lets go of whichever of the code's two keys (Enter, keypad Enter) we hold.
            if (!down) {
                const KeySym twin = keysym_for_virtual_key(key.virtual_key, !extended);
                if (twin != keysym && !holds(keysym) && holds(twin)) keysym = twin;
            }
            press(keysym, down);
            return;
        }
        // The two halves of a character outside the basic plane arrive as separate records:
        // the character is pressed with its low half and released with it.
        const std::uint16_t unit = key.scan;
        if (is_high_surrogate(unit)) {
            if (down) high_ = unit;
            return;
        }
        char32_t character = unit;
        if (is_low_surrogate(unit)) {
            if (!high_) return;
            character = 0x10000 + ((static_cast<char32_t>(*high_ - 0xD800) << 10) | (unit - 0xDC00));
            if (!down) high_.reset();
        }
        press(keysym_for_character(character), down);
    }

    void mouse(const MouseInput& mouse) {
        if (mouse.flags & MOUSEEVENTF_MOVE) move(mouse);
        for (const ButtonFlag& b : BUTTON_FLAGS)
            if (mouse.flags & b.flag)
                XTestFakeButtonEvent(display_, b.button, b.down ? True : False, CurrentTime);
        if (mouse.flags & MOUSEEVENTF_WHEEL)
            turn(sink_.wheel_rest_, mouse.mouse_data, BUTTON_WHEEL_UP, BUTTON_WHEEL_DOWN);
        if (mouse.flags & MOUSEEVENTF_HWHEEL)
            turn(sink_.hwheel_rest_, mouse.mouse_data, BUTTON_WHEEL_RIGHT, BUTTON_WHEEL_LEFT);
    }

private:
    // Clicks beyond the batch's share are dropped, not kept for later: a later turn must not
    // replay them either.
    void turn(std::int32_t& rest, std::int32_t amount, unsigned positive, unsigned negative) {
        const std::int32_t clicks = take_clicks(rest, amount);
        const std::int32_t count = std::min(std::abs(clicks), wheel_clicks_left_);
        wheel_clicks_left_ -= count;
        click(display_, clicks > 0 ? positive : negative, count);
    }

    bool holds(KeySym keysym) const {
        const std::optional<KeyCode> code = keymap_.find(keysym, 0);
        return code && sink_.held_[*code];
    }

    // A key is typed where the keyboard has its symbol unshifted; a character that needs Shift or
    // that the keyboard lacks goes on a lent key that gives it at every level, so the modifiers
    // held at the time cannot change it.
    void press(KeySym keysym, bool down) {
        if (keysym == NoSymbol) return;
        std::optional<KeyCode> code = keymap_.find(keysym, 0);
        if (!code) code = sink_.lend(display_, keymap_, keysym);
        if (!code) return;
        // The server ignores a press of a key that is already down, so a viewer's own repeats (a
        // press each, no release between) are typed as its auto-repeat types them: up, then down.
        // A remote keyboard repeats every held key, modifiers and Caps Lock among them; a key that
        // would not repeat here stays held instead, or each repeat would be a tap (Caps Lock
        // toggling, a double Shift).
        if (down && sink_.held_[*code]) {
            if (!sink_.repeats_locally(display_, *code)) return;
            sink_.note_press(*code, false);
            XTestFakeKeyEvent(display_, *code, False, CurrentTime);
            sink_.restore_repeat(display_, *code);
        }
        sink_.held_[*code] = down;
        sink_.note_press(*code, down);
        if (down && !released_later_) {
            sink_.press_once(display_, *code);
        } else {
            XTestFakeKeyEvent(display_, *code, down ? True : False, CurrentTime);
            if (!down) sink_.restore_repeat(display_, *code);
        }
    }

    void move(const MouseInput& mouse) {
        // On X11 every monitor lies within the root window, which is the whole desktop.
        const DesktopRect desktop = root_rect(display_, root_);
        if (mouse.flags & MOUSEEVENTF_ABSOLUTE) {
            auto to_pixel = [](std::int32_t absolute, std::int32_t origin, std::int32_t extent) {
                const double span = std::max(extent - 1, 1);
                return origin + static_cast<std::int32_t>(
                                    std::lround(std::clamp(absolute, 0, 65535) * span / 65535.0));
            };
            at_ = Point{to_pixel(mouse.dx, desktop.left, desktop.width),
                        to_pixel(mouse.dy, desktop.top, desktop.height)};
        } else {
            if (!at_) at_ = pointer_position(display_, root_);
            if (!at_) return;
            // Moved to the spot itself rather than by XTest's relative motion, which the
            // server's pointer acceleration would scale.
            at_ = Point{moved_within(at_->x, mouse.dx, desktop.left, desktop.width),
                        moved_within(at_->y, mouse.dy, desktop.top, desktop.height)};
        }
        XTestFakeMotionEvent(display_, -1, at_->x, at_->y, CurrentTime);
    }

    X11Input& sink_;
    Display* display_;
    Window root_;
    Keymap keymap_;
    std::optional<std::uint16_t> high_;
    bool released_later_ = false;
    std::optional<Point> at_;
    std::int32_t wheel_clicks_left_ = MAX_WHEEL_CLICKS;
};

X11Input::X11Input(X11Connection& connection) : x_(connection) {
    giver_ = std::thread([this] { give_back_idle_keys(); });
}

X11Input::~X11Input() {
    // The last resort for a key whose release never came (the program ends, or the layout changed
    // under it so its key-up went to another key): let it go and put its repeat bit back.
    x_.with([&](Display* display) {
        std::lock_guard lock(mutex_);
        for (std::size_t code = 0; code < held_.size(); ++code) {
            if (!held_[code]) continue;
            note_press(static_cast<KeyCode>(code), false);
            XTestFakeKeyEvent(display, static_cast<unsigned>(code), False, CurrentTime);
        }
        held_.reset();
        while (!kept_.empty()) restore_repeat(display, kept_.begin()->first);
        XSync(display, False);
    });
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    giver_.join();
}

std::size_t X11Input::send_input(std::span<const InputRecord> batch) {
    if (batch.empty()) return 0;
    const bool ok = x_.with([&](Display* display) {
        std::lock_guard lock(mutex_);
        ++batches_;
        failed_ = false;
        Batch replay(*this, display, x_.root());
        const std::vector<bool> released = released_later(batch);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (const auto* key = std::get_if<KeyboardInput>(&batch[i]))
                replay.key(*key, released[i]);
            else
                replay.mouse(std::get<MouseInput>(batch[i]));
        }
        return x_.synced_without_error() && !failed_;
    });
    give_back_later();
    return ok ? batch.size() : 0;
}

// Called with both locks held.
std::optional<KeyCode> X11Input::lend(Display* display, const Keymap& keymap, KeySym keysym) {
    if (!pool_read_) {
        for (KeyCode code : keymap.unused()) lent_.push_back({code});
        per_code_ = std::max(keymap.per_code(), 2);
        pool_read_ = true;
    }
    if (const auto it = std::ranges::find(lent_, keysym, &Lent::keysym); it != lent_.end()) {
        it->batch = batches_;
        return it->code;
    }
    // A free key first; else the one typed longest ago that no one holds.
    auto pick = std::ranges::find(lent_, static_cast<KeySym>(NoSymbol), &Lent::keysym);
    if (pick == lent_.end()) {
        pick =
            std::ranges::min_element(lent_, {}, [](const Lent& l) { return l.held ? UINT64_MAX : l.batch; });
        if (pick == lent_.end() || pick->held) return std::nullopt;
        if (pick->batch == batches_) {
            // More new symbols in one batch than spare keys: let clients read the earlier ones
            // before one of their keys changes meaning.
            XSync(display, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    std::vector<KeySym> syms(static_cast<std::size_t>(per_code_), NoSymbol);
    syms[0] = syms[1] = keysym;
    XChangeKeyboardMapping(display, pick->code, per_code_, syms.data(), 1);
    pick->keysym = keysym;
    pick->batch = batches_;
    return pick->code;
}

// The repeat mask's reads and writes may fail (a keyboard unplugged between the listing and its
// read) while the key goes down all the same, and a key that went down must be reported as
// pressed, or no one would let go of it. So their errors must not fail the batch: the guard's
// constructor syncs and records in `failed_` any error of the batch's own requests sent before it;
// its destructor syncs and drops the errors of the requests sent while it lives. No request of the
// batch's own (the XTest press) may be sent while a guard lives.
class X11Input::MaskRequests {
public:
    explicit MaskRequests(X11Input& input) : input_(input) {
        input_.failed_ = !input_.x_.synced_without_error() || input_.failed_;
    }
    ~MaskRequests() { (void)input_.x_.synced_without_error(); }
    MaskRequests(const MaskRequests&) = delete;
    MaskRequests& operator=(const MaskRequests&) = delete;

private:
    X11Input& input_;
};

// The server auto-repeats a held key, deciding at the press from the per-key repeat mask of the
// device the key came from and of its master keyboard (which holds a copy of whichever of its
// devices typed last, not necessarily XTest's). So an injected key goes down with its bit cleared
// on the master keyboard, which clears it on every device attached to it as well, and each
// device's own mask is put back right after the press: the key stays down without repeating, and
// the user's keyboards keep their settings.
void X11Input::press_once(Display* display, KeyCode code) {
    std::vector<Controls> keyboards;
    unsigned char was = 0;
    const auto mask = [](const Controls& c) { return std::span(c->ctrls->per_key_repeat); };
    const auto repeats = [&](const Controls& c) { return ((mask(c)[code / 8] >> (code % 8)) & 1) != 0; };
    {
        const MaskRequests requests(*this);
        keyboards = keyboards_of(display, xinput2_);
        if (std::ranges::none_of(keyboards, repeats)) keyboards.clear();
        if (!keyboards.empty()) {
            was = mask(keyboards.front())[code / 8];
            mask(keyboards.front())[code / 8] = static_cast<unsigned char>(was & ~(1U << (code % 8)));
            XkbSetControls(display, XkbPerKeyRepeatMask, keyboards.front().get());
        }
    }
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    if (keyboards.empty()) return;
    const MaskRequests requests(*this);
    const Controls& master = keyboards.front();
    // With slow keys on, the server takes a press only once the key has been held for the slow-keys
    // delay, and decides about repeating then: the bit stays cleared until the key is let go.
    if (std::ranges::any_of(keyboards,
                            [](const Controls& c) { return c->ctrls->enabled_ctrls & XkbSlowKeysMask; })) {
        auto& saved = kept_[code];
        saved.emplace_back(master->device_spec, (was >> (code % 8)) & 1);
        for (const Controls& device : keyboards | std::views::drop(1))
            saved.emplace_back(device->device_spec, repeats(device));
        return;
    }
    mask(master)[code / 8] = was;
    XkbSetControls(display, XkbPerKeyRepeatMask, master.get());
    for (const Controls& device : keyboards | std::views::drop(1))
        if (!std::ranges::equal(mask(device), mask(master)))
            XkbSetControls(display, XkbPerKeyRepeatMask, device.get());
}

// Whether a local keyboard holding the key would repeat it: auto-repeat on, and the key's bit as the
// user has it (the one kept while slow keys hold it cleared).
bool X11Input::repeats_locally(Display* display, KeyCode code) {
    Controls master;
    {
        const MaskRequests requests(*this);
        std::vector<Controls> keyboards = keyboards_of(display, xinput2_);
        master = keyboards.empty() ? read_controls(display, XkbUseCoreKbd) : std::move(keyboards.front());
    }
    if (!master || !(master->ctrls->enabled_ctrls & XkbRepeatKeysMask)) return false;
    if (const auto kept = kept_.find(code); kept != kept_.end() && !kept->second.empty())
        return kept->second.front().second;
    return ((master->ctrls->per_key_repeat[code / 8] >> (code % 8)) & 1) != 0;
}

void X11Input::restore_repeat(Display* display, KeyCode code) {
    const auto kept = kept_.find(code);
    if (kept == kept_.end()) return;
    const MaskRequests requests(*this);
    const unsigned bit = 1U << (code % 8);
    for (const auto& [device, on] : kept->second) {
        Controls controls = read_controls(display, device);
        if (!controls) continue;
        unsigned char& byte = controls->ctrls->per_key_repeat[code / 8];
        const auto want = static_cast<unsigned char>(on ? byte | bit : byte & ~bit);
        if (want == byte) continue;
        byte = want;
        XkbSetControls(display, XkbPerKeyRepeatMask, controls.get());
    }
    kept_.erase(kept);
}

void X11Input::note_press(KeyCode code, bool down) {
    const auto it = std::ranges::find(lent_, code, &Lent::code);
    if (it == lent_.end() || it->keysym == NoSymbol) return;
    it->held = down ? it->held + 1 : std::max(it->held - 1, 0);
}

void X11Input::give_back_later() {
    {
        std::lock_guard lock(mutex_);
        if (std::ranges::none_of(lent_, [](const Lent& l) { return l.keysym != NoSymbol; })) return;
        give_back_at_ = std::chrono::steady_clock::now() + GIVE_BACK_DELAY;
    }
    wake_.notify_all();
}

void X11Input::give_back_idle_keys() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (give_back_at_)
            wake_.wait_until(lock, *give_back_at_, [&] { return stopping_; });
        else
            wake_.wait(lock, [&] { return stopping_ || give_back_at_; });
        const bool due = give_back_at_ && std::chrono::steady_clock::now() >= *give_back_at_;
        if (!stopping_ && !due) continue;
        give_back_at_.reset();
        const bool stopping = stopping_;
        lock.unlock();
        x_.with([&](Display* display) {
            std::lock_guard inner(mutex_);
            const std::vector<KeySym> none(static_cast<std::size_t>(per_code_), NoSymbol);
            for (Lent& l : lent_) {
                if (l.keysym == NoSymbol || l.held) continue;
                XChangeKeyboardMapping(display, l.code, per_code_, const_cast<KeySym*>(none.data()), 1);
                l.keysym = NoSymbol;
            }
            XSync(display, False);
        });
        if (stopping) return;
        lock.lock();
    }
}

}  // namespace zm::platform::linux_x11
