#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace zm::platform::linux_x11 {

// The X keysym a virtual-key code stands for (the unshifted symbol of its key); 0 for none.
// Generic and left-hand modifier codes give the left-hand key. The extended flag tells the
// keypad's Enter from the main one; it changes no other code.
KeySym keysym_for_virtual_key(std::uint16_t virtual_key, bool extended = false);
// The virtual-key code of an unshifted key symbol; nullopt when the program names no such key.
// Left- and right-hand modifiers give their own side's code.
std::optional<std::uint16_t> virtual_key_for_keysym(KeySym keysym);
// The keysym that types one character: Latin-1 characters are their own keysym, others the
// Unicode keysym range; control characters give the key that produces them.
KeySym keysym_for_character(char32_t character);

// A copy of the server's keyboard mapping, read in one request. Xlib's own copy only follows
// mapping changes when the client reads its events, which a service connection never waits for.
class Keymap {
public:
    static Keymap read(Display* display);

    // The first key that gives the keysym at that shift level (0 plain, 1 shifted).
    std::optional<KeyCode> find(KeySym keysym, int level) const;
    KeySym at(KeyCode code, int level) const;
    // Keys that give no symbol and are no modifier: free to lend to a symbol for a moment.
    std::vector<KeyCode> unused() const;
    int per_code() const { return per_code_; }

private:
    int min_ = 0;
    int max_ = -1;
    int per_code_ = 0;
    std::vector<KeySym> syms_;
    std::vector<bool> modifier_;
};

}  // namespace zm::platform::linux_x11
