#include "platform/linux/x11_keymap.hpp"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <array>
#include <utility>

namespace zm::platform::linux_x11 {
namespace {

struct KeyRow {
    std::uint16_t virtual_key;
    KeySym keysym;
};

// Keys other than letters, digits, keypad digits and F-keys, which follow ranges.
constexpr KeyRow KEY_ROWS[] = {
    {0x08, XK_BackSpace},
    {0x09, XK_Tab},
    {0x0C, XK_Clear},
    {0x0D, XK_Return},
    {0x0D, XK_KP_Enter},  // read back only: the code gives Return unless extended
    {0x10, XK_Shift_L},
    {0x11, XK_Control_L},
    {0x12, XK_Alt_L},
    {0x13, XK_Pause},
    {0x14, XK_Caps_Lock},
    {0x1B, XK_Escape},
    {0x20, XK_space},
    {0x21, XK_Prior},
    {0x22, XK_Next},
    {0x23, XK_End},
    {0x24, XK_Home},
    {0x25, XK_Left},
    {0x26, XK_Up},
    {0x27, XK_Right},
    {0x28, XK_Down},
    {0x29, XK_Select},
    {0x2B, XK_Execute},
    {0x2C, XK_Print},
    {0x2D, XK_Insert},
    {0x2E, XK_Delete},
    {0x2F, XK_Help},
    {0x5B, XK_Super_L},
    {0x5C, XK_Super_R},
    {0x5D, XK_Menu},
    {0x5F, XF86XK_Sleep},
    {0x6A, XK_KP_Multiply},
    {0x6B, XK_KP_Add},
    {0x6C, XK_KP_Separator},
    {0x6D, XK_KP_Subtract},
    {0x6E, XK_KP_Decimal},
    {0x6F, XK_KP_Divide},
    {0x90, XK_Num_Lock},
    {0x91, XK_Scroll_Lock},
    {0xA0, XK_Shift_L},
    {0xA1, XK_Shift_R},
    {0xA2, XK_Control_L},
    {0xA3, XK_Control_R},
    {0xA4, XK_Alt_L},
    {0xA5, XK_Alt_R},
    {0xA6, XF86XK_Back},
    {0xA7, XF86XK_Forward},
    {0xA8, XF86XK_Refresh},
    {0xA9, XF86XK_Stop},
    {0xAA, XF86XK_Search},
    {0xAB, XF86XK_Favorites},
    {0xAC, XF86XK_HomePage},
    {0xAD, XF86XK_AudioMute},
    {0xAE, XF86XK_AudioLowerVolume},
    {0xAF, XF86XK_AudioRaiseVolume},
    {0xB0, XF86XK_AudioNext},
    {0xB1, XF86XK_AudioPrev},
    {0xB2, XF86XK_AudioStop},
    {0xB3, XF86XK_AudioPlay},
    {0xB4, XF86XK_Mail},
    {0xB5, XF86XK_AudioMedia},
    {0xB6, XF86XK_MyComputer},
    {0xB7, XF86XK_Calculator},
    {0xBA, XK_semicolon},
    {0xBB, XK_equal},
    {0xBC, XK_comma},
    {0xBD, XK_minus},
    {0xBE, XK_period},
    {0xBF, XK_slash},
    {0xC0, XK_grave},
    {0xDB, XK_bracketleft},
    {0xDC, XK_backslash},
    {0xDD, XK_bracketright},
    {0xDE, XK_apostrophe},
    {0xE2, XK_less},
};

}  // namespace

KeySym keysym_for_virtual_key(std::uint16_t vk, bool extended) {
    if (vk == 0x0D && extended) return XK_KP_Enter;
    if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
    if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
    if (vk >= 0x60 && vk <= 0x69) return XK_KP_0 + (vk - 0x60);
    if (vk >= 0x70 && vk <= 0x87) return XK_F1 + (vk - 0x70);
    for (const KeyRow& row : KEY_ROWS)
        if (row.virtual_key == vk) return row.keysym;
    return NoSymbol;
}

std::optional<std::uint16_t> virtual_key_for_keysym(KeySym ks) {
    if (ks >= XK_a && ks <= XK_z) return static_cast<std::uint16_t>('A' + (ks - XK_a));
    if (ks >= XK_0 && ks <= XK_9) return static_cast<std::uint16_t>('0' + (ks - XK_0));
    if (ks >= XK_KP_0 && ks <= XK_KP_9) return static_cast<std::uint16_t>(0x60 + (ks - XK_KP_0));
    if (ks >= XK_F1 && ks <= XK_F24) return static_cast<std::uint16_t>(0x70 + (ks - XK_F1));
    // Sided codes first: the generic rows come earlier in the table and would hide them.
    switch (ks) {
        case XK_Shift_L:
            return 0xA0;
        case XK_Control_L:
            return 0xA2;
        case XK_Alt_L:
            return 0xA4;
        case XK_Meta_L:
            return 0xA4;
        case XK_Meta_R:
            return 0xA5;
        case XK_ISO_Level3_Shift:
            return 0xA5;
        default:
            break;
    }
    for (const KeyRow& row : KEY_ROWS)
        if (row.keysym == ks) return row.virtual_key;
    return std::nullopt;
}

KeySym keysym_for_character(char32_t c) {
    switch (c) {
        case U'\b':
            return XK_BackSpace;
        case U'\t':
            return XK_Tab;
        case U'\n':
        case U'\r':
            return XK_Return;
        case U'\x1b':
            return XK_Escape;
        case U'\x7f':
            return XK_Delete;
        default:
            break;
    }
    if ((c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF)) return c;
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c > 0x10FFFF) return NoSymbol;
    return 0x01000000 | c;
}

Keymap Keymap::read(Display* display) {
    Keymap map;
    XDisplayKeycodes(display, &map.min_, &map.max_);
    const int count = map.max_ - map.min_ + 1;
    KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(map.min_), count, &map.per_code_);
    if (!syms) return Keymap{};
    map.syms_.assign(syms, syms + static_cast<std::size_t>(count) * static_cast<std::size_t>(map.per_code_));
    XFree(syms);
    map.modifier_.assign(static_cast<std::size_t>(count), false);
    if (XModifierKeymap* mods = XGetModifierMapping(display)) {
        for (int i = 0; i < 8 * mods->max_keypermod; ++i) {
            const int code = mods->modifiermap[i];
            if (code >= map.min_ && code <= map.max_)
                map.modifier_[static_cast<std::size_t>(code - map.min_)] = true;
        }
        XFreeModifiermap(mods);
    }
    return map;
}

KeySym Keymap::at(KeyCode code, int level) const {
    if (code < min_ || code > max_ || level >= per_code_) return NoSymbol;
    return syms_[static_cast<std::size_t>((code - min_) * per_code_ + level)];
}

std::optional<KeyCode> Keymap::find(KeySym ks, int level) const {
    if (ks == NoSymbol) return std::nullopt;
    for (int code = min_; code <= max_; ++code)
        if (at(static_cast<KeyCode>(code), level) == ks) return static_cast<KeyCode>(code);
    return std::nullopt;
}

std::vector<KeyCode> Keymap::unused() const {
    std::vector<KeyCode> codes;
    // Keycode 8 stands for no key in the kernel's numbering; some clients ignore it.
    for (int code = std::max(min_, 9); code <= max_; ++code) {
        bool empty = !modifier_[static_cast<std::size_t>(code - min_)];
        for (int level = 0; empty && level < per_code_; ++level)
            empty = at(static_cast<KeyCode>(code), level) == NoSymbol;
        if (empty) codes.push_back(static_cast<KeyCode>(code));
    }
    return codes;
}

}  // namespace zm::platform::linux_x11
