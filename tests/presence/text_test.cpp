#include "presence/text.hpp"

#include <gtest/gtest.h>
#include <unicode/uloc.h>
#include <unicode/utypes.h>

#include <string>

namespace zm::presence {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

struct CleanCase {
    std::string name;
    std::string input;
    std::size_t limit;
    std::string expected;
};

TEST(CleanText, FoldsSeparatorsTrimsAndCuts) {
    const std::string forty_seven = repeat("x", 47);
    const CleanCase cases[] = {
        {"tab, zero-width space and override between words", "two\t\u200B\u202Ewords", 48, "two words"},
        {"every invisible and direction mark", "a\u200Fb\u202Ac\u2066d\u2069e\u200Cf", 48, "a b c d e f"},
        {"C0, DEL and C1 controls",
         "a\x01"
         "b\x7f"
         "c\u0085d\u009Fe",
         48, "a b c d e"},
        {"the blanks of other scripts", "a\u00A0b\u1680c\u2003d\u2028e\u202Ff\u205Fg\u3000h", 48,
         "a b c d e f g h"},
        {"leading and trailing runs vanish", " \r\n\u200Bword\t \u3000", 48, "word"},
        {"only separators", "\t\u200B \u2066\r\n", 48, ""},
        {"a character outside the list is kept", "a\u2060b", 48, "a\u2060b"},
        {"ill-formed UTF-8 is replaced",
         "a\xff"
         "b",
         48,
         "a\uFFFD"
         "b"},
        {"cut inside a word", forty_seven + "yz more words", 48, forty_seven + "y"},
        {"cut right after a blank is trimmed", forty_seven + " zz and more", 48, forty_seven},
        {"48 characters are returned whole", repeat("w", 48), 48, repeat("w", 48)},
        {"the cut counts characters, not bytes", repeat("\u00E9", 50), 48, repeat("\u00E9", 48)},
        {"four-byte characters are never split", repeat("\U0001F3AE", 5), 3, repeat("\U0001F3AE", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_text(c.input, c.limit), c.expected) << c.name;
}

TEST(CleanLabel, DropsEveryBlankAndKeepsSixtyFourCharacters) {
    EXPECT_EQ(clean_label("  Spotify Web\tPlayer "), "SpotifyWebPlayer");
    EXPECT_EQ(clean_label("you\u200Btube"), "youtube");
    EXPECT_EQ(clean_label(""), "");
    // The cut happens before the blanks go, so the label may come out shorter than 64.
    EXPECT_EQ(clean_label(repeat("ab ", 30)), repeat("ab", 21) + "a");
    EXPECT_EQ(clean_label(repeat("z", 70)), repeat("z", 64));
}

TEST(NormalizeExe, TakesTheLastPathComponentCleanedAndLowerCased) {
    const std::pair<std::string, std::string> cases[] = {
        {"  C:\\Program Files\\Spotify\\Spotify.EXE  ", "spotify.exe"},
        {"/usr/lib/firefox/Firefox", "firefox"},
        {"D:/Games\\Mixed/Separators\\Game.exe", "game.exe"},
        {"C:\\Games\\", ""},
        {"/usr/bin/", ""},
        {"Stardew\t Valley.exe", "stardew valley.exe"},
        {"Spotify", "spotify"},
        // Full lower case: the dotted capital I keeps its dot as a combining mark.
        {"\u0130.EXE", "i\u0307.exe"},
        {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},
        {"STRASSE.EXE", "strasse.exe"},
        {repeat("A", 70) + ".exe", repeat("a", 64)},
        // The cut holds after the mapping too, which can make a name longer.
        {"\u0130" + repeat("a", 63), "i\u0307" + repeat("a", 62)},
        {repeat("\u0130", 64), repeat("i\u0307", 32)},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(normalize_exe(input), expected) << input;
        EXPECT_EQ(normalize_exe(expected), expected) << input;
    }
}

TEST(NormalizeKind, AcceptsTheEightWordsInAnyAsciiCase) {
    const std::pair<std::string, std::optional<std::string_view>> cases[] = {
        {" Music ", "music"},
        {"GAME", "game"},
        {"\u00A0watch\u3000", "watch"},
        {"CoDe", "code"},
        {"games", std::nullopt},
        {"", std::nullopt},
        {"radio", std::nullopt},
        // Only ASCII letters fold: full-width letters name no kind.
        {"\uFF2D\uFF35\uFF33\uFF29\uFF23", std::nullopt},
        {"mu sic", std::nullopt},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(normalize_kind(input), expected) << input;
    for (const auto kind : PRESENCE_KINDS) EXPECT_EQ(normalize_kind(kind), kind);
}

// Sets the process's default ICU locale for one test and puts the old one back.
class DefaultLocale {
public:
    explicit DefaultLocale(const char* locale) : previous_(uloc_getDefault()) { set(locale); }
    ~DefaultLocale() { set(previous_.c_str()); }
    DefaultLocale(const DefaultLocale&) = delete;
    DefaultLocale& operator=(const DefaultLocale&) = delete;

private:
    static void set(const char* locale) {
        UErrorCode status = U_ZERO_ERROR;
        uloc_setDefault(locale, &status);
        ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    }
    std::string previous_;
};

// Under a Turkish default locale "I" would lower-case to a dotless "ı" and "i" upper-case to a
// dotted "İ", so one program's name would compare differently from one user to the next.
TEST(CaseMapping, UsesTheFullMappingsWhateverTheLocale) {
    const DefaultLocale turkish("tr_TR");
    EXPECT_EQ(to_upper_full("\u00DF"), "SS");
    EXPECT_EQ(to_upper_full("i"), "I");
    EXPECT_EQ(to_lower_full("I"), "i");
    EXPECT_EQ(to_lower_full(""), "");
    EXPECT_EQ(normalize_exe("C:\\Tools\\IDLE.EXE"), "idle.exe");
}

}  // namespace
}  // namespace zm::presence
