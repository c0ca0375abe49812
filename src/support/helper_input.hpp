#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/input.hpp"
#include "platform/pointer.hpp"

namespace zm {
class App;
}
namespace zm::remote {
class InjectedKeys;
}

namespace zm::support {

// What a helper's packet becomes on the desktop: points mapped from fractions of a monitor,
// browser key codes turned into virtual keys, and the injection itself, through PC Remote's
// guard so that no Ctrl+Alt chord the desktop must never see gets through, whoever holds its
// keys. Helper input is never reported as the viewer's: the privacy curtain does not watch it.

// A helper's point: desktop pixels, and the same point in absolute coordinates 0..65535 over
// the whole virtual desktop.
struct MappedPoint {
    std::int32_t px = 0;
    std::int32_t py = 0;
    std::int32_t ax = 0;
    std::int32_t ay = 0;
    bool operator==(const MappedPoint&) const = default;
};

// Fractions of the monitor (clamped to 0..1; NaN adds nothing) onto its pixels.
MappedPoint map_input_point(double fx, double fy, const platform::DesktopRect& monitor,
                            const platform::DesktopRect& virtual_desktop);

struct VirtualKey {
    std::uint16_t vk = 0;
    bool extended = false;
    bool operator==(const VirtualKey&) const = default;
};

// The key a browser key code ("KeyA", "Digit1", "F5", "NumpadEnter", "ArrowLeft", ...) names;
// codes are case-sensitive and matched whole.
std::optional<VirtualKey> key_code_to_vk(std::string_view code);

// Ctrl and Alt with Delete, numpad Decimal or Backspace.
bool is_delete_key_code(std::string_view code, bool ctrl, bool alt);

// CR LF and lone CR become LF; control characters other than tab and LF are dropped; the first
// 500 characters are kept.
std::string normalize_support_text(std::string_view text);

class HelperInjector {
public:
    HelperInjector(platform::InputSink& sink, remote::InjectedKeys& keys) : sink_(sink), keys_(keys) {}

    void mouse_move(std::int32_t ax, std::int32_t ay);
    // Buttons above 2 send nothing.
    void mouse_button(std::int32_t ax, std::int32_t ay, std::uint8_t button, bool down);
    // A positive dy scrolls down; each turn is clamped to ten clicks either way.
    void mouse_wheel(std::int32_t ax, std::int32_t ay, std::int32_t dx, std::int32_t dy);
    void key(std::uint16_t vk, bool extended, bool down);
    // Tab and line feed as their keys, everything else by UTF-16 unit, in one batch.
    void text(std::string_view text);

private:
    void send(std::span<const platform::InputRecord> batch);

    platform::InputSink& sink_;
    remote::InjectedKeys& keys_;
};

HelperInjector helper_injector_for(App& app);

}  // namespace zm::support
