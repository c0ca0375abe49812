#include <gtest/gtest.h>

#include "remote/key_names.hpp"

namespace zm::remote {
namespace {

using Names = std::vector<std::string>;

TEST(KeyNames, CanonicalNames) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {" ESC ", "escape"},
        {"Previous", "prevtrack"},
        {"LShift", "lshift"},
        {"NUM7", "num7"},
        {"F01", "f01"},
        {"f+5", "f+5"},
        {"Control", "ctrl"},
        {"\u00a0Return\u3000", "enter"},  // Unicode blanks are trimmed too
        {"play/pause", "playpause"},
        {"plus", "add"},
        {"\\", "\\"},
        {"f25", std::nullopt},
        {"f0", std::nullopt},
        {"f-5", std::nullopt},
        {"f65537", std::nullopt},
        {"F", "f"},  // the letter, not a function key
        {"+", std::nullopt},
        {"numpad10", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"ÉSC", std::nullopt},  // only ASCII letters are folded
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(canonical_key_name(name), expected) << name;
}

TEST(KeyNames, VirtualKeyCodes) {
    const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
        {"a", 0x41},           {"Z", 0x5A},
        {"0", 0x30},           {"9", 0x39},
        {";", 0xBA},           {"'", 0xDE},
        {"`", 0xC0},           {"f1", 0x70},
        {"F24", 0x87},         {"f005", 0x74},
        {"numpad0", 0x60},     {"num9", 0x69},
        {"backspace", 0x08},   {"lshift", 0x10},
        {"rshift", 0xA1},      {"ctrlright", 0xA3},
        {"ralt", 0xA5},        {"escape", 0x1B},
        {"pagedown", 0x22},    {"down", 0x28},
        {"printscreen", 0x2C}, {"del", 0x2E},
        {"super", 0x5B},       {"rwin", 0x5C},
        {"apps", 0x5D},        {"minus", 0x6D},
        {"decimal", 0x6E},     {"divide", 0x6F},
        {"numlock", 0x90},     {"scrolllock", 0x91},
        {"browserhome", 0xAC}, {"volup", 0xAF},
        {"next", 0xB0},        {"stop", 0xB2},
        {"launchapp2", 0xB7},  {"*", std::nullopt},
        {"(", std::nullopt},   {"shift ctrl", std::nullopt},
    };
    for (const auto& [name, code] : cases) EXPECT_EQ(key_to_virtual_key(name), code) << name;
}

TEST(KeyNames, ExtendedKeysAreAPropertyOfTheCode) {
    int extended = 0;
    for (std::uint16_t code = 0; code < 0x100; ++code) extended += is_extended_virtual_key(code);
    EXPECT_EQ(extended, 36);
    for (const char* name : {"left", "insert", "delete", "rctrl", "altright", "divide", "numlock",
                             "volumemute", "launchapp2", "pageup", "win"})
        EXPECT_TRUE(is_extended_virtual_key(*key_to_virtual_key(name))) << name;
    for (const char* name : {"rshift", "ctrl", "alt", "enter", "decimal", "f5", "a"})
        EXPECT_FALSE(is_extended_virtual_key(*key_to_virtual_key(name))) << name;
}

TEST(KeyNames, KeyListTakesTheFirstSixAndDropsUnknownsAndRepeats) {
    const Names names{"ctrl", "bogus", "Control", "c", "nokey", "v", "x", "y"};
    EXPECT_EQ(canonical_key_list(names), (Names{"ctrl", "c", "v"}));
    EXPECT_EQ(canonical_key_list(Names{}), Names{});
}

TEST(KeyNames, BlockedCombos) {
    const std::pair<Names, bool> cases[] = {
        {{"ctrl", "alt", "delete"}, true},
        {{"alt", "ctrl", "decimal"}, true},
        {{"ctrl", "shift", "alt", "backspace"}, true},
        {{"rctrl", "alt", "delete"}, false},
        {{"ctrl", "delete"}, false},
        {{"ctrl", "alt", "f1"}, false},
    };
    for (const auto& [names, blocked] : cases) EXPECT_EQ(is_blocked_combo(names), blocked) << names.size();
}

TEST(KeyNames, ModifiersButtonsAndTag) {
    EXPECT_TRUE(is_modifier_key("win"));
    EXPECT_FALSE(is_modifier_key("control"));
    EXPECT_FALSE(is_modifier_key("lctrl"));
    EXPECT_EQ(mouse_button_flags("right")->down, 0x8u);
    EXPECT_EQ(mouse_button_flags("middle")->up, 0x40u);
    EXPECT_FALSE(mouse_button_flags("Left"));
    EXPECT_EQ(virtual_device_tag_text(), "0x5A4D5243");
}

}  // namespace
}  // namespace zm::remote
