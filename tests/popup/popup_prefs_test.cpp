#include <gtest/gtest.h>

#include "popup/popup_prefs.hpp"

namespace zm::popup {
namespace {

TEST(PopupPrefs, NormalisesStyleAndCorner) {
    struct Case {
        std::optional<std::string_view> value;
        std::string_view fallback;
        std::string expected;
    };
    const Case styles[] = {
        {"native", "animated", "native"},   {"  native\t", "animated", "native"},
        {"Native", "animated", "animated"}, {"Native", "native", "native"},
        {std::nullopt, "native", "native"}, {std::nullopt, "bogus", "animated"},
        {"animated", "native", "animated"}, {"\u00a0animated\u2003", "native", "animated"},
        {"", "animated", "animated"},
    };
    for (const auto& c : styles)
        EXPECT_EQ(normalize_desktop_style(c.value, c.fallback), c.expected) << c.value.value_or("(none)");
    const Case corners[] = {
        {"top-left", "bottom-right", "top-left"},
        {" bottom-left ", "top-right", "bottom-left"},
        {"Top-Left", "top-right", "top-right"},
        {"tl", "top-left", "top-left"},
        {std::nullopt, "bottom-left", "bottom-left"},
        {"middle", "middle", "bottom-right"},
        {"", "", "bottom-right"},
    };
    for (const auto& c : corners)
        EXPECT_EQ(normalize_corner(c.value, c.fallback), c.expected) << c.value.value_or("(none)");
}

TEST(PopupPrefs, ReadsTheFileStrictly) {
    const PopupPrefs defaults;
    struct Case {
        const char* text;
        std::optional<PopupPrefs> expected;  // nullopt: unreadable
    } cases[] = {
        {R"({"desktopStyle":"native","corner":"top-left","reduced":true})",
         PopupPrefs{"native", "top-left", true}},
        {R"({"corner":"top-right"})", PopupPrefs{"animated", "top-right", false}},
        {R"({"desktopStyle":"Native"})", defaults},
        {R"({"corner":"tl","extra":[1,2]})", defaults},
        {R"({})", defaults},
        {R"({"corner":"top-right","corner":"top-left"})", std::nullopt},
        {R"({"reduced":"yes"})", std::nullopt},
        {R"({"reduced":1})", std::nullopt},
        {R"({"corner":null})", std::nullopt},
        {R"({"desktopStyle":5})", std::nullopt},
        {R"([])", std::nullopt},
        {R"({"corner":"top-left"} x)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = parse_popup_prefs(c.text);
        if (c.expected) {
            ASSERT_TRUE(read) << c.text << ": " << read.error();
            EXPECT_EQ(*read, *c.expected) << c.text;
        } else {
            EXPECT_FALSE(read) << c.text;
        }
    }
}

TEST(PopupPrefs, WritesCompactJsonInDeclaredOrder) {
    EXPECT_EQ(dump(prefs_json(PopupPrefs{})),
              R"({"desktopStyle":"animated","corner":"bottom-right","reduced":false})");
}

}  // namespace
}  // namespace zm::popup
