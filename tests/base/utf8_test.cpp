#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace zm::utf8 {
namespace {

#define R "\xEF\xBF\xBD"  // U+FFFD as UTF-8

struct Repair {
    std::string_view input;
    std::string_view expected;
    std::size_t scalars;
};

// Each ill-formed case is repaired the way browsers do it: one U+FFFD per maximal subpart.
constexpr Repair REPAIRS[] = {
    {"", "", 0},
    {"plain ascii", "plain ascii", 11},
    {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 3},  // é € 😀
    {"\xED\x9F\xBF", "\xED\x9F\xBF", 1},          // U+D7FF, below surrogates
    {"\xEE\x80\x80", "\xEE\x80\x80", 1},          // U+E000, above surrogates
    {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", 1},  // U+10FFFF
    {"\xF0\x9F\x98", R, 1},                       // truncated emoji at the end
    {"\xF0\x9F\x98!", R "!", 2},                  // truncated emoji before more text
    {"a\xC3", "a" R, 2},                          // truncated two-byte at the end
    {"\xC0\xAF", R R, 2},                         // overlong '/', C0 can never start a sequence
    {"\xC1\xBF", R R, 2},                         // overlong, C1 likewise
    {"\xE0\x80\x80", R R R, 3},                   // overlong three-byte: E0 needs A0..BF next
    {"\xF0\x80\x80\x80", R R R R, 4},             // overlong four-byte: F0 needs 90..BF next
    {"\xED\xA0\x80", R R R, 3},                   // encoded surrogate U+D800
    {"\xED\xBF\xBF", R R R, 3},                   // encoded surrogate U+DFFF
    {"\xF4\x90\x80\x80", R R R R, 4},             // U+110000
    {"\xF5\x80\x80\x80", R R R R, 4},             // F5 can never start a sequence
    {"\x80\xBF", R R, 2},                         // stray continuation bytes
    {"\xFE\xFF", R R, 2},
    {"\xE2\x28\xA1", R "(" R, 3},  // bad second byte is kept and read again
    {"\xE2\x82(", R "(", 2},       // bad third byte ends a two-byte subpart
    {"\xF1\x80\x80\xE1\x80\xC2", R R R, 3},
    // The example from the standard: a F1 80 80 E1 80 C2 62 80 63 80 BF 64.
    {"a\xF1\x80\x80\xE1\x80\xC2"
     "b\x80"
     "c\x80\xBF"
     "d",
     "a" R R R "b" R "c" R R "d", 10},
};

TEST(Utf8Repair, FollowsMaximalSubpartPractice) {
    for (const Repair& c : REPAIRS) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.input)));
        EXPECT_EQ(make_valid(c.input), c.expected);
        EXPECT_EQ(is_valid(c.input), c.input == c.expected);
        EXPECT_TRUE(is_valid(make_valid(c.input)));
        EXPECT_EQ(count_scalars(c.input), c.scalars);
        const std::u32string scalars = decode(c.input);
        EXPECT_EQ(scalars.size(), c.scalars);
        EXPECT_EQ(encode(scalars), c.expected);
    }
}

TEST(Utf8Encode, WritesEachLengthAtItsBoundariesAndReplacesNonScalars) {
    struct Case {
        char32_t scalar;
        std::string_view bytes;
    };
    constexpr Case CASES[] = {
        {U'\0', std::string_view("\0", 1)},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0xD800, R},
        {0xDFFF, R},
        {0x110000, R},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(static_cast<std::uint32_t>(c.scalar));
        std::string out = "x";
        append(out, c.scalar);
        EXPECT_EQ(out, "x" + std::string(c.bytes));
        EXPECT_EQ(encode(std::u32string(1, c.scalar)), c.bytes);
    }
}

TEST(Utf8Clip, KeepsWholeCharactersOnly) {
    // "a😀é€" : 1 + 4 + 2 + 3 bytes.
    constexpr std::string_view TEXT = "a\xF0\x9F\x98\x80\xC3\xA9\xE2\x82\xAC";
    struct Case {
        std::size_t max;
        std::string_view expected;
    };
    constexpr Case CASES[] = {
        {0, ""}, {1, "a"}, {2, "a\xF0\x9F\x98\x80"}, {3, "a\xF0\x9F\x98\x80\xC3\xA9"}, {4, TEXT}, {100, TEXT},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.max);
        const std::string_view clipped = clip(TEXT, c.max);
        EXPECT_EQ(clipped, c.expected);
        EXPECT_EQ(clipped.data(), TEXT.data());
    }
    EXPECT_EQ(clip("", 3), "");
}

TEST(Utf8Trim, RemovesWhiteSpacePropertyOnly) {
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    constexpr Case CASES[] = {
        {"", ""},
        {" \t\n\v\f\r", ""},
        {"  a b  ", "a b"},
        {"\xE3\x80\x80x\xC2\xA0", "x"},      // U+3000 ideographic space, U+00A0 no-break space
        {"\xC2\x85x\xE1\x9A\x80", "x"},      // U+0085 next line, U+1680 ogham space
        {"\xE2\x80\x80x\xE2\x80\x8A", "x"},  // U+2000 and U+200A, the ends of the range
        {"\xE2\x80\xA8x\xE2\x80\xA9", "x"},  // U+2028, U+2029
        {"\xE2\x80\xAFx\xE2\x81\x9F", "x"},  // U+202F, U+205F
        {"\xE2\x80\x8Bx\xE2\x80\x8B",
         "\xE2\x80\x8Bx\xE2\x80\x8B"},                         // U+200B zero-width space is not white space
        {"\xE1\xA0\x8Ex", "\xE1\xA0\x8Ex"},                    // U+180E stopped being white space long ago
        {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},                    // U+FEFF byte order mark
        {"\x08x\x0E", "\x08x\x0E"},                            // just outside U+0009..U+000D
        {" \xC3\xA9 ", "\xC3\xA9"},                            // multi-byte character next to trimmed space
        {"\xF0\x9F\x98\x80\xE3\x80\x80", "\xF0\x9F\x98\x80"},  // four-byte character before a trailing space
        {"a \xE3\x80\x80 b", "a \xE3\x80\x80 b"},              // inner white space stays
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.input)));
        EXPECT_EQ(trim(c.input), c.expected);
    }
}

TEST(Utf8Utf16, RoundTripsIncludingAstralCharacters) {
    constexpr std::string_view TEXT = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF";
    const std::u16string units = u"a\u00E9\u20AC\U0001F600\U0010FFFF";
    ASSERT_EQ(units.size(), 7u);  // the two astral characters take a pair each
    EXPECT_EQ(to_utf16(TEXT), units);
    EXPECT_EQ(from_utf16(units), TEXT);
    EXPECT_EQ(to_utf16("\xC0x"), u"\uFFFDx");
}

TEST(Utf8Utf16, ReplacesUnpairedSurrogates) {
    struct Case {
        std::u16string input;
        std::string_view expected;
    };
    const Case cases[] = {
        {std::u16string(1, 0xD800), R},
        {std::u16string(1, 0xDC00), R},
        {u"a" + std::u16string(1, 0xDC00) + u"b", "a" R "b"},
        {u"x" + std::u16string(1, 0xD83D), "x" R},                       // high at the end
        {std::u16string{0xDE00, 0xD83D}, R R},                           // pair in the wrong order
        {std::u16string{0xD83D, 0xD83D, 0xDE00}, R "\xF0\x9F\x98\x80"},  // high, then a real pair
        {std::u16string{0xD83D, u'x', 0xDE00}, R "x" R},
        {std::u16string{0xD83D, 0xE000}, R "\xEE\x80\x80"},  // high, then a unit just past the low range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.expected));
        EXPECT_EQ(from_utf16(c.input), c.expected);
    }
}

#undef R

}  // namespace
}  // namespace zm::utf8
