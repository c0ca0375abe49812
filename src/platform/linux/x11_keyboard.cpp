#include "platform/linux/x11_keyboard.hpp"

#include "platform/linux/x11_keymap.hpp"

namespace zm::platform::linux_x11 {
namespace {

// X numbers keys from 8 upwards: the kernel's key number plus 8.
constexpr int X_KEYCODE_OFFSET = 8;
constexpr std::uint16_t SHIFT_STATE = 0x100;

// The sided codes a generic modifier code stands for.
bool matches(std::uint16_t wanted, std::uint16_t found) {
    if (wanted == found) return true;
    switch (wanted) {
        case 0x10:
            return found == 0xA0 || found == 0xA1;
        case 0x11:
            return found == 0xA2 || found == 0xA3;
        case 0x12:
            return found == 0xA4 || found == 0xA5;
        default:
            return false;
    }
}

// Long enough to spare the server a keymap read on every poll, short enough to follow a layout
// switch or a key lent for typing.
constexpr auto KEYMAP_AGE = std::chrono::milliseconds(250);

}  // namespace

const Keymap& X11Keyboard::keymap(Display* display) const {
    const auto now = std::chrono::steady_clock::now();
    if (!keymap_ || now - read_at_ > KEYMAP_AGE) {
        keymap_ = Keymap::read(display);
        read_at_ = now;
    }
    return *keymap_;
}

bool X11Keyboard::is_down(std::uint16_t virtual_key) const {
    return x_->with([&](Display* display) {
        char bits[32] = {};
        XQueryKeymap(display, bits);
        const Keymap& map = keymap(display);
        for (int code = 0; code < 256; ++code) {
            if (!(bits[code / 8] & (1 << (code % 8)))) continue;
            const auto found = virtual_key_for_keysym(map.at(static_cast<KeyCode>(code), 0));
            if (found && matches(virtual_key, *found)) return true;
        }
        return false;
    });
}

std::uint16_t X11Keyboard::scan_code(std::uint16_t virtual_key) const {
    return x_->with([&](Display* display) -> std::uint16_t {
        const auto code = keymap(display).find(keysym_for_virtual_key(virtual_key), 0);
        return code && *code > X_KEYCODE_OFFSET ? static_cast<std::uint16_t>(*code - X_KEYCODE_OFFSET) : 0;
    });
}

std::uint16_t X11Keyboard::key_for_unit(char16_t unit) const {
    if (unit >= 0xD800 && unit <= 0xDFFF) return NO_KEY;
    return x_->with([&](Display* display) -> std::uint16_t {
        const Keymap& map = keymap(display);
        const KeySym keysym = keysym_for_character(unit);
        for (int level = 0; level < 2; ++level) {
            const auto code = map.find(keysym, level);
            if (!code) continue;
            const auto virtual_key = virtual_key_for_keysym(map.at(*code, 0));
            if (!virtual_key) return NO_KEY;
            return static_cast<std::uint16_t>(*virtual_key | (level ? SHIFT_STATE : 0));
        }
        return NO_KEY;
    });
}

}  // namespace zm::platform::linux_x11
