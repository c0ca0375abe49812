#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "platform/input.hpp"
#include "platform/pointer.hpp"
#include "remote_screen/key_codes.hpp"
#include "remote_screen/records.hpp"

namespace zm {
class App;
}
namespace zm::remote {
class InjectedKeys;
}

namespace zm::remote_screen {

// A viewer's point on the desktop: `px`, `py` in desktop pixels, `ax`, `ay` the same point in
// absolute coordinates 0..65535 over the whole virtual desktop.
struct MappedPoint {
    std::int32_t px = 0;
    std::int32_t py = 0;
    std::int32_t ax = 0;
    std::int32_t ay = 0;
    bool operator==(const MappedPoint&) const = default;
};

// Maps fractions of a monitor (0 left or top, 1 right or bottom; clamped) onto its pixels.
MappedPoint map_input_point(double fx, double fy, const platform::DesktopRect& monitor,
                            const platform::DesktopRect& virtual_desktop);

// Viewer and helper buttons as a browser numbers them.
enum class MouseButton : std::uint8_t { left = 0, middle = 1, right = 2 };

// Injects the input of screen sharing and support sessions: absolute pointer events over the
// virtual desktop, keys by virtual-key code, text by UTF-16 unit, never tagged as PC Remote's
// own. Every batch passes PC Remote's injector guard, so a Ctrl+Alt chord the desktop must never
// see is refused whoever holds its keys.
class ScreenInjector {
public:
    ScreenInjector(platform::InputSink& sink, remote::InjectedKeys& keys) : sink_(sink), keys_(keys) {}

    void mouse_move(std::int32_t ax, std::int32_t ay);
    // Buttons above 2 send nothing.
    void mouse_button(std::int32_t ax, std::int32_t ay, std::uint8_t button, bool down);
    // A positive dy scrolls down; each turn is clamped to 10 clicks either way.
    void mouse_wheel(std::int32_t ax, std::int32_t ay, std::int32_t dx, std::int32_t dy);
    // The extra press and release that make a left tap a double click, each sent by itself.
    void double_click(std::int32_t ax, std::int32_t ay);
    // False when the guard refused the key.
    bool key(std::uint16_t vk, bool extended, bool down);
    // Presses in order, releases in reverse order, one batch; an empty chord sends nothing.
    void key_chord(std::span<const ChordKey> keys);
    // Types the text in one batch: tab and line feed as their keys, everything else by UTF-16 unit.
    void text(std::string_view text);
    // A key-up for every held key, without the extended flag; the set is emptied.
    void release_keys(std::set<std::uint16_t>& held);
    // A button-up at the point for each bit of the mask, left, middle, then right.
    void release_buttons(std::uint8_t mask, std::int32_t ax, std::int32_t ay);

private:
    bool send(std::span<const platform::InputRecord> batch);

    platform::InputSink& sink_;
    remote::InjectedKeys& keys_;
};

ScreenInjector screen_injector_for(App& app);

// A key packet of a viewer or a helper: a press of Ctrl+Alt with Delete, numpad Decimal or
// Backspace is dropped and an unknown code does nothing. `held` gains a key only when the desktop
// took its press, so it never names a key the guard refused, and loses it on its release.
void inject_key_packet(ScreenInjector& inject, std::set<std::uint16_t>& held, const InputRecord& packet);

// CR LF and lone CR become LF; control characters other than tab and LF are dropped; the first
// 500 characters are kept.
std::string normalize_support_text(std::string_view text);

}  // namespace zm::remote_screen
