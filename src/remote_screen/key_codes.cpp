#include "remote_screen/key_codes.hpp"

#include <array>
#include <charconv>
#include <utility>

namespace zm::remote_screen {
namespace {

struct NamedCode {
    std::string_view code;
    ChordKey key;
};

constexpr NamedCode NAMED_CODES[] = {
    {"Backspace", {0x08, false}},     {"Tab", {0x09, false}},         {"Enter", {0x0D, false}},
    {"ShiftLeft", {0xA0, false}},     {"ShiftRight", {0xA1, true}},   {"ControlLeft", {0xA2, false}},
    {"ControlRight", {0xA3, true}},   {"AltLeft", {0xA4, false}},     {"AltRight", {0xA5, true}},
    {"MetaLeft", {0x5B, true}},       {"MetaRight", {0x5C, true}},    {"CapsLock", {0x14, false}},
    {"Escape", {0x1B, false}},        {"Space", {0x20, false}},       {"PageUp", {0x21, true}},
    {"PageDown", {0x22, true}},       {"End", {0x23, true}},          {"Home", {0x24, true}},
    {"IntlBackslash", {0xE2, false}}, {"Quote", {0xDE, false}},       {"ArrowLeft", {0x25, true}},
    {"ArrowUp", {0x26, true}},        {"ArrowRight", {0x27, true}},   {"ArrowDown", {0x28, true}},
    {"PrintScreen", {0x2C, true}},    {"Insert", {0x2D, true}},       {"Delete", {0x2E, true}},
    {"ScrollLock", {0x91, false}},    {"Pause", {0x13, false}},       {"ContextMenu", {0x5D, true}},
    {"Semicolon", {0xBA, false}},     {"Equal", {0xBB, false}},       {"Comma", {0xBC, false}},
    {"Minus", {0xBD, false}},         {"Period", {0xBE, false}},      {"Slash", {0xBF, false}},
    {"Backquote", {0xC0, false}},     {"BracketLeft", {0xDB, false}}, {"Backslash", {0xDC, false}},
    {"BracketRight", {0xDD, false}},
};

constexpr NamedCode NUMPAD_CODES[] = {
    {"Multiply", {0x6A, false}}, {"Add", {0x6B, false}},   {"Subtract", {0x6D, false}},
    {"Decimal", {0x6E, false}},  {"Divide", {0x6F, true}}, {"Enter", {0x0D, true}},
};

constexpr ChordKey WIN[] = {{0x5B, true}};
constexpr ChordKey ALT_TAB[] = {{0xA4, false}, {0x09, false}};
constexpr ChordKey TASK_MANAGER[] = {{0xA2, false}, {0xA0, false}, {0x1B, false}};
constexpr ChordKey ESCAPE[] = {{0x1B, false}};
constexpr ChordKey PRINT_SCREEN[] = {{0x2C, true}};

constexpr std::pair<std::string_view, std::span<const ChordKey>> SHORTCUTS[] = {
    {"win", WIN},    {"alt_tab", ALT_TAB},           {"task_mgr", TASK_MANAGER},
    {"esc", ESCAPE}, {"print_screen", PRINT_SCREEN},
};

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// An unsigned 16-bit decimal number: digits with an optional leading "+".
std::optional<std::uint16_t> read_u16(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint16_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<ChordKey> find(std::span<const NamedCode> table, std::string_view code) {
    for (const NamedCode& row : table)
        if (row.code == code) return row.key;
    return std::nullopt;
}

}  // namespace

std::optional<ChordKey> key_code_to_vk(std::string_view code) {
    if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z')
        return ChordKey{static_cast<std::uint16_t>(code[3]), false};
    if (code.size() == 6 && code.starts_with("Digit") && is_ascii_digit(code[5]))
        return ChordKey{static_cast<std::uint16_t>(code[5]), false};
    if (code.starts_with('F')) {
        // Other texts after "F" may still be named codes below.
        if (const auto n = read_u16(code.substr(1)); n && *n >= 1 && *n <= 12)
            return ChordKey{static_cast<std::uint16_t>(0x6F + *n), false};
    }
    if (code.starts_with("Numpad")) {
        const std::string_view rest = code.substr(6);
        if (rest.size() == 1 && is_ascii_digit(rest[0]))
            return ChordKey{static_cast<std::uint16_t>(0x60 + (rest[0] - '0')), false};
        return find(NUMPAD_CODES, rest);
    }
    return find(NAMED_CODES, code);
}

bool is_delete_key_code(std::string_view code, bool ctrl, bool alt) {
    return ctrl && alt && (code == "Delete" || code == "NumpadDecimal" || code == "Backspace");
}

std::expected<std::span<const ChordKey>, std::string> shortcut_chord(std::string_view action) {
    for (const auto& [name, keys] : SHORTCUTS)
        if (name == action) return keys;
    if (action == "ctrl_alt_del") return std::unexpected(std::string(CTRL_ALT_DEL_NOTICE));
    return std::unexpected(std::string("unknown_shortcut"));
}

}  // namespace zm::remote_screen
