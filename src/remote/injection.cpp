#include "remote/injection.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/utf8.hpp"
#include "remote/key_names.hpp"
#include "remote/remote_state.hpp"
#include "shell/app.hpp"

namespace zm::remote {
namespace {

using platform::InputRecord;
using platform::KeyboardInput;
using platform::MouseInput;

constexpr std::uint16_t VK_BACK = 0x08;
constexpr std::uint16_t VK_RETURN = 0x0D;
constexpr std::uint16_t VK_SHIFT = 0x10;
constexpr std::uint16_t VK_CONTROL = 0x11;
constexpr std::uint16_t VK_MENU = 0x12;

std::uint64_t tag(bool virtual_device) {
    return virtual_device ? VIRTUAL_DEVICE_TAG : 0;
}

void append_units(std::vector<InputRecord>& batch, char32_t c, std::uint64_t extra) {
    std::string one;
    utf8::append(one, c);
    for (char16_t unit : utf8::to_utf16(one)) {
        batch.push_back(KeyboardInput{0, unit, platform::KEYEVENTF_UNICODE, extra});
        batch.push_back(
            KeyboardInput{0, unit, platform::KEYEVENTF_UNICODE | platform::KEYEVENTF_KEYUP, extra});
    }
}

// (p - origin) scaled from 0..extent-1 onto 0..65535, halves away from zero.
std::int32_t absolute_coordinate(std::int64_t p, std::int32_t origin, std::int32_t extent) {
    const std::int64_t last = static_cast<std::int64_t>(origin) + extent - 1;
    const std::int64_t clamped = std::clamp<std::int64_t>(p, origin, last);
    const double scaled = std::round(static_cast<double>(clamped - origin) * 65535.0 / (extent - 1));
    return static_cast<std::int32_t>(std::clamp<double>(scaled, std::numeric_limits<std::int32_t>::min(),
                                                        std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

KeyboardInput Injector::keyboard_input_for_vk(std::uint16_t code, bool down, std::uint64_t extra) const {
    std::uint32_t flags = down ? 0 : platform::KEYEVENTF_KEYUP;
    if (is_extended_virtual_key(code)) flags |= platform::KEYEVENTF_EXTENDEDKEY;
    return KeyboardInput{code, desktop_.layout.scan_code(code), flags, extra};
}

bool Injector::send_inputs(std::span<const InputRecord> batch) {
    if (batch.empty()) return true;
    const auto inserted = desktop_.keys.send(desktop_.sink, batch);
    return inserted && *inserted == batch.size();
}

void Injector::send_pointer_event(const MouseInput& event) {
    const InputRecord record = event;
    const auto send = [&] { send_inputs(std::span(&record, 1)); };
    if (desktop_.around_pointer_event) {
        desktop_.around_pointer_event(send);
    } else {
        send();
    }
}

void Injector::send_mouse_button(std::string_view button, bool down, bool virtual_device) {
    const auto flags = mouse_button_flags(button);
    if (!flags) return;
    send_pointer_event(MouseInput{0, 0, 0, down ? flags->down : flags->up, tag(virtual_device)});
}

void Injector::send_wheel(std::int32_t dx, std::int32_t dy, bool virtual_device) {
    std::vector<InputRecord> batch;
    if (dy != 0) batch.push_back(MouseInput{0, 0, dy, platform::MOUSEEVENTF_WHEEL, tag(virtual_device)});
    if (dx != 0) batch.push_back(MouseInput{0, 0, dx, platform::MOUSEEVENTF_HWHEEL, tag(virtual_device)});
    send_inputs(batch);
}

bool Injector::send_key_list(std::span<const std::string> names, bool down, bool virtual_device) {
    std::vector<InputRecord> batch;
    auto add = [&](const std::string& name) {
        if (const auto code = key_to_virtual_key(name))
            batch.push_back(keyboard_input_for_vk(*code, down, tag(virtual_device)));
    };
    if (down) {
        std::ranges::for_each(names, add);
    } else {
        std::ranges::for_each(names.rbegin(), names.rend(), add);
    }
    return batch.empty() || desktop_.keys.send(desktop_.sink, batch).has_value();
}

void Injector::send_key_by_name(std::string_view name, bool down, bool virtual_device) {
    const auto code = key_to_virtual_key(name);
    if (!code) return;
    const InputRecord event = keyboard_input_for_vk(*code, down, tag(virtual_device));
    send_inputs(std::span(&event, 1));
}

bool Injector::send_key_combo(std::span<const std::string> names, bool virtual_device) {
    if (names.empty() || is_blocked_combo(names)) return false;
    std::vector<std::uint16_t> codes;
    for (const std::string& name : names) {
        const auto code = key_to_virtual_key(name);
        if (!code) return false;
        codes.push_back(*code);
    }
    std::vector<InputRecord> batch;
    for (std::uint16_t code : codes) batch.push_back(keyboard_input_for_vk(code, true, tag(virtual_device)));
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
        batch.push_back(keyboard_input_for_vk(*it, false, tag(virtual_device)));
    return send_inputs(batch);
}

bool Injector::send_key_with_modifiers(std::string_view key, std::span<const std::string> modifiers,
                                       bool virtual_device) {
    const auto canonical = canonical_key_name(key);
    if (!canonical) return false;
    std::vector<std::string> combo;
    for (const std::string& modifier : modifiers)
        if (is_modifier_key(modifier) && std::ranges::find(combo, modifier) == combo.end())
            combo.push_back(modifier);
    if (!combo.empty()) {
        if (std::ranges::find(combo, *canonical) == combo.end()) combo.push_back(*canonical);
        return send_key_combo(combo, virtual_device);
    }
    const auto code = key_to_virtual_key(*canonical);
    if (!code) return false;
    const InputRecord tap[] = {keyboard_input_for_vk(*code, true, tag(virtual_device)),
                               keyboard_input_for_vk(*code, false, tag(virtual_device))};
    return send_inputs(tap);
}

void Injector::send_backspaces(std::uint32_t count, bool virtual_device) {
    std::vector<InputRecord> batch;
    batch.reserve(2 * static_cast<std::size_t>(count));
    for (std::uint32_t i = 0; i < count; ++i) {
        batch.push_back(keyboard_input_for_vk(VK_BACK, true, tag(virtual_device)));
        batch.push_back(keyboard_input_for_vk(VK_BACK, false, tag(virtual_device)));
    }
    send_inputs(batch);
}

void Injector::type_text(std::string_view text, bool virtual_device) {
    const std::uint64_t extra = tag(virtual_device);
    std::vector<InputRecord> batch;
    for (char32_t c : utf8::decode(text)) {
        if (c == U'\r' || c == U'\n') {
            batch.push_back(keyboard_input_for_vk(VK_RETURN, true, extra));
            batch.push_back(keyboard_input_for_vk(VK_RETURN, false, extra));
            continue;
        }
        const std::uint16_t scan = virtual_device && c <= 0xFFFF
                                       ? desktop_.layout.key_for_unit(static_cast<char16_t>(c))
                                       : platform::KeyboardLayout::NO_KEY;
        if (scan == platform::KeyboardLayout::NO_KEY || (scan & 0xFF) == 0 || scan >= 0x800) {
            append_units(batch, c, extra);
            continue;
        }
        std::vector<std::uint16_t> modifiers;
        if (scan & 0x400) modifiers.push_back(VK_MENU);
        if (scan & 0x200) modifiers.push_back(VK_CONTROL);
        if (scan & 0x100) modifiers.push_back(VK_SHIFT);
        const auto code = static_cast<std::uint16_t>(scan & 0xFF);
        for (std::uint16_t m : modifiers) batch.push_back(keyboard_input_for_vk(m, true, extra));
        batch.push_back(keyboard_input_for_vk(code, true, extra));
        batch.push_back(keyboard_input_for_vk(code, false, extra));
        for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
            batch.push_back(keyboard_input_for_vk(*it, false, extra));
    }
    send_inputs(batch);
}

void Injector::send_pointer_move(std::int32_t dx, std::int32_t dy, bool virtual_device) {
    if (dx == 0 && dy == 0) return;
    const MouseInput relative{dx, dy, 0, platform::MOUSEEVENTF_MOVE, tag(virtual_device)};
    if (virtual_device) {
        send_pointer_event(relative);
        return;
    }
    const auto cursor = desktop_.pointer.position();
    const platform::DesktopRect desk = desktop_.pointer.virtual_desktop();
    if (!cursor || desk.width < 2 || desk.height < 2) {
        send_pointer_event(relative);
        return;
    }
    send_pointer_event(MouseInput{
        absolute_coordinate(static_cast<std::int64_t>(cursor->x) + dx, desk.left, desk.width),
        absolute_coordinate(static_cast<std::int64_t>(cursor->y) + dy, desk.top, desk.height),
        0,
        platform::MOUSEEVENTF_MOVE | platform::MOUSEEVENTF_VIRTUALDESK | platform::MOUSEEVENTF_ABSOLUTE,
        0,
    });
}

Injector injector_for(App& app) {
    const auto& platform = app.platform();
    return Injector({
        .sink = platform.input,
        .layout = platform.keyboard_layout,
        .pointer = platform.pointer,
        .keys = app.state<RemoteState>().injected_keys,
        .around_pointer_event =
            [&app](const std::function<void()>& send) {
                app.state<RemoteState>().around_pointer_event(app, send);
            },
    });
}

bool is_kill_chord_down(const platform::KeyState& keys) {
    return keys.is_down(VK_CONTROL) && keys.is_down(VK_MENU) && keys.is_down(VK_BACK);
}

bool is_kill_chord_down(App& app) {
    return is_kill_chord_down(app.platform().keys);
}

}  // namespace zm::remote
