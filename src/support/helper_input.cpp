#include "support/helper_input.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "base/utf8.hpp"
#include "remote/injected_keys.hpp"
#include "shell/app.hpp"

namespace zm::support {
namespace {

using platform::InputRecord;
using platform::KeyboardInput;
using platform::MouseInput;

constexpr std::uint32_t ABSOLUTE_MOVE =
    platform::MOUSEEVENTF_MOVE | platform::MOUSEEVENTF_VIRTUALDESK | platform::MOUSEEVENTF_ABSOLUTE;
constexpr std::int32_t WHEEL_LIMIT = 1200;
constexpr std::size_t TYPED_TEXT_MAX = 500;
constexpr std::uint16_t VK_TAB = 0x09;
constexpr std::uint16_t VK_RETURN = 0x0D;

std::int32_t saturate(double value) {
    if (std::isnan(value)) return 0;
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(value, lo, hi));
}

// One axis: a fraction of the monitor onto its pixels, then onto 0..65535 of the virtual desktop.
std::pair<std::int32_t, std::int32_t> map_axis(double f, std::int32_t start, std::int32_t extent,
                                               std::int32_t desk_start, std::int32_t desk_extent) {
    const double fraction = std::isnan(f) ? f : std::clamp(f, 0.0, 1.0);
    const double span = extent < 2 ? 0.0 : static_cast<double>(extent) - 1;
    const std::int32_t offset = saturate(std::round(span * fraction));
    const std::int32_t pixel = saturate(static_cast<double>(start) + offset);
    const double across = std::max(static_cast<double>(desk_extent) - 1, 1.0);
    const double absolute = std::round((static_cast<double>(pixel) - desk_start) / across * 65535.0);
    return {pixel, std::isnan(absolute) ? 0 : static_cast<std::int32_t>(std::clamp(absolute, 0.0, 65535.0))};
}

struct NamedKey {
    std::string_view code;
    std::uint16_t vk;
    bool extended;
};

constexpr std::array<NamedKey, 40> NAMED_KEYS{{
    {"Backspace", 0x08, false},     {"Tab", 0x09, false},         {"Enter", 0x0D, false},
    {"ShiftLeft", 0xA0, false},     {"ShiftRight", 0xA1, true},   {"ControlLeft", 0xA2, false},
    {"ControlRight", 0xA3, true},   {"AltLeft", 0xA4, false},     {"AltRight", 0xA5, true},
    {"MetaLeft", 0x5B, true},       {"MetaRight", 0x5C, true},    {"CapsLock", 0x14, false},
    {"Escape", 0x1B, false},        {"Space", 0x20, false},       {"PageUp", 0x21, true},
    {"PageDown", 0x22, true},       {"End", 0x23, true},          {"Home", 0x24, true},
    {"IntlBackslash", 0xE2, false}, {"Quote", 0xDE, false},       {"ArrowLeft", 0x25, true},
    {"ArrowUp", 0x26, true},        {"ArrowRight", 0x27, true},   {"ArrowDown", 0x28, true},
    {"PrintScreen", 0x2C, true},    {"Insert", 0x2D, true},       {"Delete", 0x2E, true},
    {"ScrollLock", 0x91, false},    {"Pause", 0x13, false},       {"ContextMenu", 0x5D, true},
    {"Semicolon", 0xBA, false},     {"Equal", 0xBB, false},       {"Comma", 0xBC, false},
    {"Minus", 0xBD, false},         {"Period", 0xBE, false},      {"Slash", 0xBF, false},
    {"Backquote", 0xC0, false},     {"BracketLeft", 0xDB, false}, {"Backslash", 0xDC, false},
    {"BracketRight", 0xDD, false},
}};

constexpr std::array<NamedKey, 6> NUMPAD_KEYS{{
    {"Multiply", 0x6A, false},
    {"Add", 0x6B, false},
    {"Subtract", 0x6D, false},
    {"Decimal", 0x6E, false},
    {"Divide", 0x6F, true},
    {"Enter", 0x0D, true},
}};

// "F" and a number 1..12 read as an unsigned 16-bit number: a leading "+" and zeros pass.
std::optional<VirtualKey> function_key(std::string_view rest) {
    if (rest.starts_with('+')) rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    std::uint16_t n = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
    if (error != std::errc() || end != rest.data() + rest.size() || n < 1 || n > 12) return std::nullopt;
    return VirtualKey{static_cast<std::uint16_t>(0x6F + n), false};
}

bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

MappedPoint map_input_point(double fx, double fy, const platform::DesktopRect& monitor,
                            const platform::DesktopRect& virtual_desktop) {
    const auto [px, ax] =
        map_axis(fx, monitor.left, monitor.width, virtual_desktop.left, virtual_desktop.width);
    const auto [py, ay] =
        map_axis(fy, monitor.top, monitor.height, virtual_desktop.top, virtual_desktop.height);
    return {px, py, ax, ay};
}

std::optional<VirtualKey> key_code_to_vk(std::string_view code) {
    auto one_of = [](std::string_view rest, char lo, char hi) {
        return rest.size() == 1 && rest[0] >= lo && rest[0] <= hi;
    };
    if (code.starts_with("Key") && one_of(code.substr(3), 'A', 'Z'))
        return VirtualKey{static_cast<std::uint16_t>(code[3]), false};
    if (code.starts_with("Digit") && one_of(code.substr(5), '0', '9'))
        return VirtualKey{static_cast<std::uint16_t>(code[5]), false};
    if (code.starts_with('F')) {
        if (auto key = function_key(code.substr(1))) return key;
    }
    if (code.starts_with("Numpad")) {
        const std::string_view rest = code.substr(6);
        if (one_of(rest, '0', '9'))
            return VirtualKey{static_cast<std::uint16_t>(0x60 + (rest[0] - '0')), false};
        for (const NamedKey& key : NUMPAD_KEYS)
            if (key.code == rest) return VirtualKey{key.vk, key.extended};
        return std::nullopt;
    }
    for (const NamedKey& key : NAMED_KEYS)
        if (key.code == code) return VirtualKey{key.vk, key.extended};
    return std::nullopt;
}

bool is_delete_key_code(std::string_view code, bool ctrl, bool alt) {
    return ctrl && alt && (code == "Delete" || code == "NumpadDecimal" || code == "Backspace");
}

std::string normalize_support_text(std::string_view text) {
    std::string out;
    std::size_t kept = 0;
    const std::u32string scalars = utf8::decode(text);
    for (std::size_t i = 0; i < scalars.size() && kept < TYPED_TEXT_MAX; ++i) {
        char32_t c = scalars[i];
        if (c == U'\r') {
            if (i + 1 < scalars.size() && scalars[i + 1] == U'\n') ++i;
            c = U'\n';
        }
        if (is_control(c) && c != U'\t' && c != U'\n') continue;
        utf8::append(out, c);
        ++kept;
    }
    return out;
}

void HelperInjector::send(std::span<const InputRecord> batch) {
    if (!batch.empty()) (void)keys_.send(sink_, batch);
}

void HelperInjector::mouse_move(std::int32_t ax, std::int32_t ay) {
    const InputRecord move = MouseInput{ax, ay, 0, ABSOLUTE_MOVE, 0};
    send(std::span(&move, 1));
}

void HelperInjector::mouse_button(std::int32_t ax, std::int32_t ay, std::uint8_t button, bool down) {
    static constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 3> FLAGS{{
        {platform::MOUSEEVENTF_LEFTDOWN, platform::MOUSEEVENTF_LEFTUP},
        {platform::MOUSEEVENTF_MIDDLEDOWN, platform::MOUSEEVENTF_MIDDLEUP},
        {platform::MOUSEEVENTF_RIGHTDOWN, platform::MOUSEEVENTF_RIGHTUP},
    }};
    if (button >= FLAGS.size()) return;
    const auto [press, release] = FLAGS[button];
    const InputRecord event = MouseInput{ax, ay, 0, ABSOLUTE_MOVE | (down ? press : release), 0};
    send(std::span(&event, 1));
}

void HelperInjector::mouse_wheel(std::int32_t ax, std::int32_t ay, std::int32_t dx, std::int32_t dy) {
    // Browsers count a downward turn as positive, the desktop as negative.
    if (dy != 0) {
        const std::int32_t delta =
            std::clamp<std::int64_t>(-static_cast<std::int64_t>(dy), -WHEEL_LIMIT, WHEEL_LIMIT);
        const InputRecord wheel = MouseInput{ax, ay, delta, ABSOLUTE_MOVE | platform::MOUSEEVENTF_WHEEL, 0};
        send(std::span(&wheel, 1));
    }
    if (dx != 0) {
        const std::int32_t delta = std::clamp(dx, -WHEEL_LIMIT, WHEEL_LIMIT);
        const InputRecord wheel = MouseInput{ax, ay, delta, ABSOLUTE_MOVE | platform::MOUSEEVENTF_HWHEEL, 0};
        send(std::span(&wheel, 1));
    }
}

void HelperInjector::key(std::uint16_t vk, bool extended, bool down) {
    std::uint32_t flags = down ? 0 : platform::KEYEVENTF_KEYUP;
    if (extended) flags |= platform::KEYEVENTF_EXTENDEDKEY;
    const InputRecord event = KeyboardInput{vk, 0, flags, 0};
    send(std::span(&event, 1));
}

void HelperInjector::text(std::string_view text) {
    std::vector<InputRecord> batch;
    auto tap = [&](std::uint16_t vk) {
        batch.push_back(KeyboardInput{vk, 0, 0, 0});
        batch.push_back(KeyboardInput{vk, 0, platform::KEYEVENTF_KEYUP, 0});
    };
    for (char32_t c : utf8::decode(text)) {
        if (c == U'\t') {
            tap(VK_TAB);
            continue;
        }
        if (c == U'\n') {
            tap(VK_RETURN);
            continue;
        }
        std::string one;
        utf8::append(one, c);
        for (char16_t unit : utf8::to_utf16(one)) {
            batch.push_back(KeyboardInput{0, unit, platform::KEYEVENTF_UNICODE, 0});
            batch.push_back(
                KeyboardInput{0, unit, platform::KEYEVENTF_UNICODE | platform::KEYEVENTF_KEYUP, 0});
        }
    }
    send(batch);
}

HelperInjector helper_injector_for(App& app) {
    return HelperInjector(app.platform().input, app.remote().injected_keys);
}

}  // namespace zm::support
