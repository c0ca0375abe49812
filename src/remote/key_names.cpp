#include "remote/key_names.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <utility>

#include "base/url.hpp"
#include "base/utf8.hpp"
#include "platform/input.hpp"

namespace zm::remote {
namespace {

using KeyRow = std::pair<std::string_view, std::uint16_t>;

constexpr std::pair<std::string_view, std::string_view> ALIASES[] = {
    {"esc", "escape"},
    {"return", "enter"},
    {"del", "delete"},
    {"ins", "insert"},
    {"pgup", "pageup"},
    {"pgdn", "pagedown"},
    {"control", "ctrl"},
    {"option", "alt"},
    {"meta", "win"},
    {"cmd", "win"},
    {"super", "win"},
    {"plus", "add"},
    {"minus", "subtract"},
    {"prtsc", "printscreen"},
    {"prtscr", "printscreen"},
    {"prntscrn", "printscreen"},
    {"volume_mute", "volumemute"},
    {"mute", "volumemute"},
    {"volume_up", "volumeup"},
    {"volup", "volumeup"},
    {"volume_down", "volumedown"},
    {"voldown", "volumedown"},
    {"play_pause", "playpause"},
    {"play/pause", "playpause"},
    {"next_track", "nexttrack"},
    {"next", "nexttrack"},
    {"prev_track", "prevtrack"},
    {"prev", "prevtrack"},
    {"previous", "prevtrack"},
};

constexpr KeyRow PUNCTUATION[] = {
    {";", 0xBA}, {"=", 0xBB}, {",", 0xBC},  {"-", 0xBD}, {".", 0xBE}, {"/", 0xBF},
    {"`", 0xC0}, {"[", 0xDB}, {"\\", 0xDC}, {"]", 0xDD}, {"'", 0xDE},
};

constexpr KeyRow NAMED_KEYS[] = {
    {"backspace", 0x08},
    {"tab", 0x09},
    {"enter", 0x0D},
    {"shift", 0x10},
    {"shiftleft", 0x10},
    {"lshift", 0x10},
    {"shiftright", 0xA1},
    {"rshift", 0xA1},
    {"ctrl", 0x11},
    {"ctrlleft", 0x11},
    {"lctrl", 0x11},
    {"ctrlright", 0xA3},
    {"rctrl", 0xA3},
    {"alt", 0x12},
    {"altleft", 0x12},
    {"lalt", 0x12},
    {"altright", 0xA5},
    {"ralt", 0xA5},
    {"pause", 0x13},
    {"capslock", 0x14},
    {"escape", 0x1B},
    {"space", 0x20},
    {"pageup", 0x21},
    {"pagedown", 0x22},
    {"end", 0x23},
    {"home", 0x24},
    {"left", 0x25},
    {"up", 0x26},
    {"right", 0x27},
    {"down", 0x28},
    {"printscreen", 0x2C},
    {"insert", 0x2D},
    {"delete", 0x2E},
    {"win", 0x5B},
    {"winleft", 0x5B},
    {"lwin", 0x5B},
    {"winright", 0x5C},
    {"rwin", 0x5C},
    {"apps", 0x5D},
    {"multiply", 0x6A},
    {"add", 0x6B},
    {"subtract", 0x6D},
    {"decimal", 0x6E},
    {"divide", 0x6F},
    {"numlock", 0x90},
    {"scrolllock", 0x91},
    {"browserback", 0xA6},
    {"browserforward", 0xA7},
    {"browserrefresh", 0xA8},
    {"browserstop", 0xA9},
    {"browsersearch", 0xAA},
    {"browserfavorites", 0xAB},
    {"browserhome", 0xAC},
    {"volumemute", 0xAD},
    {"volumedown", 0xAE},
    {"volumeup", 0xAF},
    {"nexttrack", 0xB0},
    {"prevtrack", 0xB1},
    {"stop", 0xB2},
    {"playpause", 0xB3},
    {"launchmail", 0xB4},
    {"launchmediaselect", 0xB5},
    {"launchapp1", 0xB6},
    {"launchapp2", 0xB7},
};

std::optional<std::uint16_t> find_row(std::span<const KeyRow> rows, std::string_view name) {
    const auto it = std::ranges::find(rows, name, &KeyRow::first);
    return it == rows.end() ? std::nullopt : std::optional(it->second);
}

// "f" and an unsigned 16-bit decimal number from 1 to 24; one leading "+" and leading zeros
// are part of how such numbers may be written.
std::optional<std::uint16_t> function_key(std::string_view name) {
    if (name.size() < 2 || name[0] != 'f') return std::nullopt;
    std::string_view digits = name.substr(1);
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint16_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (number < 1 || number > 24) return std::nullopt;
    return static_cast<std::uint16_t>(0x6F + number);
}

std::optional<std::uint16_t> numpad_key(std::string_view name) {
    for (std::string_view prefix : {std::string_view("numpad"), std::string_view("num")}) {
        if (name.size() == prefix.size() + 1 && name.starts_with(prefix) && name.back() >= '0' &&
            name.back() <= '9')
            return static_cast<std::uint16_t>(0x60 + (name.back() - '0'));
    }
    return std::nullopt;
}

std::optional<std::uint16_t> canonical_to_virtual_key(std::string_view name) {
    if (name.size() == 1) {
        const char c = name[0];
        if (c >= 'a' && c <= 'z') return static_cast<std::uint16_t>(c - 'a' + 'A');
        if (c >= '0' && c <= '9') return static_cast<std::uint16_t>(c);
        return find_row(PUNCTUATION, name);
    }
    if (auto f = function_key(name)) return f;
    if (auto numpad = numpad_key(name)) return numpad;
    return find_row(NAMED_KEYS, name);
}

}  // namespace

std::string virtual_device_tag_text() {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(VIRTUAL_DEVICE_TAG));
    return text;
}

std::string canonical_key_form(std::string_view name) {
    const std::string valid = utf8::make_valid(name);
    std::string form = ascii_lower(utf8::trim(valid));
    for (const auto& [alias, canonical] : ALIASES)
        if (form == alias) return std::string(canonical);
    return form;
}

std::optional<std::string> canonical_key_name(std::string_view name) {
    std::string form = canonical_key_form(name);
    if (!canonical_to_virtual_key(form)) return std::nullopt;
    return form;
}

std::vector<std::string> canonical_key_list(std::span<const std::string> names) {
    std::vector<std::string> out;
    for (const std::string& name : names.first(std::min<std::size_t>(names.size(), 6))) {
        auto canonical = canonical_key_name(name);
        if (canonical && std::ranges::find(out, *canonical) == out.end())
            out.push_back(std::move(*canonical));
    }
    return out;
}

bool is_modifier_key(std::string_view name) {
    return name == "ctrl" || name == "shift" || name == "alt" || name == "win";
}

std::vector<std::string> modifier_list(std::span<const std::string> names) {
    std::vector<std::string> keys = canonical_key_list(names);
    std::erase_if(keys, [](const std::string& key) { return !is_modifier_key(key); });
    return keys;
}

std::optional<std::uint16_t> key_to_virtual_key(std::string_view name) {
    return canonical_to_virtual_key(canonical_key_form(name));
}

bool is_extended_virtual_key(std::uint16_t code) {
    return (code >= 0x21 && code <= 0x28) || code == 0x2C || code == 0x2D || code == 0x2E || code == 0x5B ||
           code == 0x5C || code == 0x5D || code == 0x6F || code == 0x90 || code == 0xA3 || code == 0xA5 ||
           (code >= 0xA6 && code <= 0xB7);
}

bool is_blocked_combo(std::span<const std::string> names) {
    auto has = [&](std::string_view name) { return std::ranges::find(names, name) != names.end(); };
    return has("ctrl") && has("alt") && (has("delete") || has("backspace") || has("decimal"));
}

std::optional<ButtonFlags> mouse_button_flags(std::string_view name) {
    using namespace platform;
    if (name == "left") return ButtonFlags{MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP};
    if (name == "right") return ButtonFlags{MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP};
    if (name == "middle") return ButtonFlags{MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP};
    return std::nullopt;
}

}  // namespace zm::remote
