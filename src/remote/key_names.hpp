#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zm::remote {

// The tag every injected event carries in "virtual" input mode, so that other software can tell
// PC Remote's input from the user's.
inline constexpr std::uint32_t VIRTUAL_DEVICE_TAG = 0x5A4D5243;

// The tag as clients see it: "0x" and eight upper-case hexadecimal digits.
std::string virtual_device_tag_text();

// The name trimmed, ASCII lower-cased and folded through the aliases ("esc" -> "escape").
std::string canonical_key_form(std::string_view name);

// The canonical form when it names a key, else nullopt.
std::optional<std::string> canonical_key_name(std::string_view name);

// The first six names canonicalised, unknown ones and repeats dropped, in input order.
std::vector<std::string> canonical_key_list(std::span<const std::string> names);

// "ctrl", "shift", "alt" or "win", byte for byte.
bool is_modifier_key(std::string_view canonical_name);

// A client's modifier list: the key list (canonical_key_list) without the names that are no
// modifier, so a modifier list can never press an ordinary key.
std::vector<std::string> modifier_list(std::span<const std::string> names);

// Canonicalises the name itself, so raw names may be passed.
std::optional<std::uint16_t> key_to_virtual_key(std::string_view name);

// Keys that the desktop must be told are extended keys, whatever name reached them.
bool is_extended_virtual_key(std::uint16_t code);

// Ctrl and Alt with Delete, Backspace or numpad Decimal, by canonical name.
bool is_blocked_combo(std::span<const std::string> canonical_names);

struct ButtonFlags {
    std::uint32_t down;
    std::uint32_t up;
};
// "left", "right" or "middle" exactly; anything else is nullopt.
std::optional<ButtonFlags> mouse_button_flags(std::string_view name);

}  // namespace zm::remote
