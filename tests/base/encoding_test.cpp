#include "base/encoding.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace zm {
namespace {

Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

TEST(Hex, EncodesLowerCaseAndDecodesEitherCase) {
    struct Case {
        Bytes bytes;
        std::string_view hex;
    };
    const Case cases[] = {
        {{}, ""},
        {{0x00}, "00"},
        {{0x00, 0xFF, 0x10, 0xAB, 0x7E, 0x09}, "00ff10ab7e09"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(hex_string(c.bytes), c.hex);
        EXPECT_EQ(from_hex(c.hex), c.bytes);
    }
    EXPECT_EQ(from_hex("ABCDEF"), (Bytes{0xAB, 0xCD, 0xEF}));
    EXPECT_EQ(from_hex("aBcD"), (Bytes{0xAB, 0xCD}));
}

TEST(Hex, RefusesAnythingButWholeHexDigits) {
    constexpr std::string_view BAD[] = {
        "0",        "abc",
        "zz",       "0g",
        "abgg",  // odd length, or a non-digit after whole bytes
        "00 ",      " 000",
        "00:11",    "0x00",
        "-1",                                       //
        "\xC3\xA9", std::string_view("00\0\0", 4),  // non-ASCII, embedded NUL
    };
    for (const std::string_view text : BAD) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        EXPECT_EQ(from_hex(text), std::nullopt);
    }
}

TEST(Hex, AcceptsExactlyTheHexDigitsAmongAllBytes) {
    constexpr std::string_view DIGITS = "0123456789abcdefABCDEF";
    for (int b = 0; b < 256; ++b) {
        const std::string text{'0', static_cast<char>(b)};
        SCOPED_TRACE(b);
        EXPECT_EQ(from_hex(text).has_value(), DIGITS.find(static_cast<char>(b)) != std::string_view::npos);
    }
}

TEST(Base64, MatchesTheStandardVectors) {
    struct Case {
        Bytes bytes;
        std::string_view text;
    };
    const Case cases[] = {
        {{}, ""},
        {bytes_of("f"), "Zg=="},
        {bytes_of("fo"), "Zm8="},
        {bytes_of("foo"), "Zm9v"},
        {bytes_of("foob"), "Zm9vYg=="},
        {bytes_of("fooba"), "Zm9vYmE="},
        {bytes_of("foobar"), "Zm9vYmFy"},
        {{0xFB, 0xFF, 0xBF}, "+/+/"},  // the standard alphabet, not the URL one
        {{0x00, 0x00}, "AAA="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base64_encode(c.bytes), c.text);
        EXPECT_EQ(base64_decode(c.text), c.bytes);
    }
}

TEST(Base64, RefusesLooseText) {
    constexpr std::string_view BAD[] = {
        "Zg",       "Zg=",      "Zm9vYg",                       // missing padding
        "Zm9v\n",   " Zm9v",    "Zm 9vYmFy",   "Zm9v\r\nYmFy",  // whitespace anywhere
        "-_-_",     "Zm9v*A==", "Zm9vYmF\xC3",                  // outside the alphabet
        "Zg==Zg==", "Zm9v====", "====",        "Z===",          // misplaced or excess padding
        "Zh==",     "Zm9=",                                     // bits left over after the last byte
    };
    for (const std::string_view text : BAD) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        EXPECT_EQ(base64_decode(text), std::nullopt);
    }
}

TEST(Base64, AcceptsExactlyTheStandardAlphabetAmongAllBytes) {
    constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int b = 0; b < 256; ++b) {
        // First place of a full group: any letter of the alphabet is valid there, padding is not.
        const std::string text = "Zm9v" + std::string(1, static_cast<char>(b)) + "AAA";
        SCOPED_TRACE(b);
        EXPECT_EQ(base64_decode(text).has_value(),
                  ALPHABET.find(static_cast<char>(b)) != std::string_view::npos);
    }
}

TEST(XmlEscape, EntitiesForTheFiveMarkupCharactersAndNothingElse) {
    EXPECT_EQ(xml_escape(""), "");
    EXPECT_EQ(xml_escape("a&b <c> \"d\" 'e' é"), "a&amp;b &lt;c&gt; &quot;d&quot; &apos;e&apos; é");
    EXPECT_EQ(xml_escape("&amp;"), "&amp;amp;");
}

TEST(RandomBytes, GivesTheRequestedCountOfFreshBytes) {
    EXPECT_TRUE(random_bytes(0).empty());
    const Bytes first = random_bytes(32);
    const Bytes second = random_bytes(32);
    EXPECT_EQ(first.size(), 32u);
    EXPECT_NE(first, second);
    EXPECT_NE(first, Bytes(32, 0));
}

TEST(EqualConstantTime, ComparesWholeTexts) {
    struct Case {
        std::string_view a;
        std::string_view b;
        bool equal;
    };
    constexpr Case CASES[] = {
        {"", "", true},
        {"token-123", "token-123", true},
        {"token-123", "token-124", false},  // last byte differs
        {"Token-123", "token-123", false},  // first byte differs
        {"token-123", "token-12", false},   // prefix
        {"", "x", false},
        {std::string_view("a\0b", 3), std::string_view("a\0c", 3), false},  // past an embedded NUL
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.a)) + " vs " +
                     testing::PrintToString(std::string(c.b)));
        EXPECT_EQ(equal_constant_time(c.a, c.b), c.equal);
        EXPECT_EQ(equal_constant_time(c.b, c.a), c.equal);
    }
}

}  // namespace
}  // namespace zm
