#include <gtest/gtest.h>

#include "base/file_names.hpp"
#include "base/utf8.hpp"
#include "remote_screen/download_name.hpp"
#include "remote_screen/support/session.hpp"

namespace zm::remote_screen {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(DownloadName, OfferedNamesAndTheNamesTheyAreSavedUnder) {
    const std::string cjk = "\xE6\x96\x87";  // one CJK character, three bytes
    struct Case {
        std::string offered;
        std::string saved;
    };
    const Case cases[] = {
        // Folder parts of either kind of separator are dropped.
        {R"(..\..\Windows\evil.exe)", "evil.exe"},
        {"../../etc/passwd", "passwd"},
        {"a/b/", "file.bin"},
        // No name is saved hidden: blanks in front of the dots do not shield them.
        {"..hidden", "hidden"},
        {"  .hidden", "hidden"},
        {" .bashrc", "bashrc"},
        {"\u2008.x", "x"},
        {". . .profile", "profile"},
        {"\t.\u00A0.ssh", "_.\u00A0.ssh"},
        {"\u3000name.txt\u00A0", "name.txt"},
        // Trailing dots and blanks never end a name.
        {"report.", "report"},
        {"name. . ", "name"},
        {"name.\u3000.", "name"},
        {"", "file.bin"},
        {".", "file.bin"},
        {"...", "file.bin"},
        {"   ", "file.bin"},
        // Device names get a prefix, whatever their case; longer look-alikes do not.
        {"CON.txt", "_CON.txt"},
        {"con", "_con"},
        {"Lpt9.doc", "_Lpt9.doc"},
        {"com10.txt", "com10.txt"},
        {"console.txt", "console.txt"},
        // Reserved and control characters, the C1 range included, become "_".
        {"a:b?.txt", "a_b_.txt"},
        {"\"<>|*.txt", "_____.txt"},
        {"x\x01y\u0085z\x7F.txt", "x_y_z_.txt"},
        // Zero-width and bidirectional format characters are removed: "\u202Egnp.exe" would
        // read as "exe.png", and one before a dot would keep it from counting as leading.
        {"\u202Egnp.exe", "gnp.exe"},
        {"a\u200Bb\u200C\u200D\u200E\u200F.txt", "ab.txt"},
        {"\u202A\u202B\u202C\u202Dx\u2066\u2067\u2068\u2069.pdf", "x.pdf"},
        {"\u200B.hidden", "hidden"},
        {"report.\u200F", "report"},
        {"\u2066\u2069", "file.bin"},
        // Their neighbours in the code chart stay.
        {"a\u200Ab\u2010c\u2029d\u202Fe\u2065f.txt", "a\u200Ab\u2010c\u2029d\u202Fe\u2065f.txt"},
        // Invalid UTF-8 is replaced rather than passed on.
        {"\xFF.txt", "\uFFFD.txt"},
        // Extensions keep 24 characters, dot included; the stem gets what is left of 120.
        {"a." + repeat("e", 29), "a." + repeat("e", 23)},
        {repeat("s", 200) + ".pdf", repeat("s", 116) + ".pdf"},
        // A cut that ends on dots or blanks loses them too.
        {repeat("a", 114) + ". " + repeat("b", 10) + ".pdf", repeat("a", 114) + ".pdf"},
        {" " + repeat(".", 200) + "x.txt", "x.txt"},
        // 120 three-byte characters are 360 bytes: cut at a character to fit 255 bytes.
        {repeat(cjk, 120), repeat(cjk, 85)},
        {repeat(cjk, 120) + ".txt", repeat(cjk, 83) + ".txt"},
        // The rules hold for what the cuts leave: no blank at the end of a cut extension, no
        // device name left bare by a cut stem, and no extension longer than 24 characters once
        // a cut one is gone.
        {"x." + repeat("b", 22) + " c", "x." + repeat("b", 22)},
        {"con" + repeat(" ", 120) + "x.txt", "_con.txt"},
        {"a." + repeat("b", 30) + "." + repeat(" ", 23) + "c", "a." + repeat("b", 23)},
    };
    for (const Case& c : cases) {
        const std::string saved = final_download_name(c.offered);
        EXPECT_EQ(saved, c.saved) << c.offered;
        EXPECT_LE(saved.size(), 255u) << c.offered;
        EXPECT_TRUE(utf8::is_valid(saved)) << c.offered;
        EXPECT_EQ(final_download_name(saved), saved) << c.offered;
    }
}

// A name either cleaner gives is one it leaves as it is, and never one the user cannot see or
// open: empty, hidden (so never "." or ".."), or ending in a blank.
TEST(OfferedNames, EitherCleanerLeavesItsOwnNameAsItIs) {
    const std::string stray(1, '\x80');
    const std::string offered[] = {
        repeat(stray, 256),
        repeat(stray, 300) + ".",
        repeat(stray, 252) + ".txt",
        "x." + repeat("b", 22) + " c",
        "con" + repeat(" ", 120) + "x.txt",
        "a." + repeat("b", 30) + "." + repeat(" ", 23) + "c",
        repeat("s", 200) + ". .pdf",
        " " + repeat(".", 300) + "x",
    };
    const struct {
        const char* name;
        std::string (*clean)(std::string_view);
    } cleaners[] = {{"final_download_name", final_download_name},
                    {"clean_file_name", files::clean_file_name}};
    for (const auto& cleaner : cleaners) {
        for (const std::string& name : offered) {
            SCOPED_TRACE(std::string(cleaner.name) + " of " + std::to_string(name.size()) + " bytes");
            const std::string once = cleaner.clean(name);
            EXPECT_FALSE(once.empty());
            EXPECT_FALSE(once.starts_with('.'));
            EXPECT_FALSE(once.ends_with(' '));
            EXPECT_LE(once.size(), files::MAX_FILE_NAME_BYTES);
            EXPECT_EQ(cleaner.clean(once), once);
        }
    }
}

// Every name someone else gives that the user reads, a file a viewer sends, a file the web page
// downloads and the helper's name, loses the same characters: each format character, which shows
// as nothing yet can hide or reorder what the name says.
TEST(OfferedNames, LoseEveryFormatCharacterWhereverTheyAreShown) {
    const struct {
        const char* name;
        std::string character;
    } hidden[] = {
        {"soft hyphen", "\u00AD"},
        {"Arabic number sign", "\u0600"},
        {"Arabic letter mark", "\u061C"},
        {"Mongolian vowel separator", "\u180E"},
        {"zero-width space", "\u200B"},
        {"zero-width joiner", "\u200D"},
        {"right-to-left mark", "\u200F"},
        {"right-to-left override", "\u202E"},
        {"word joiner", "\u2060"},
        {"invisible separator", "\u2063"},
        {"invisible plus", "\u2064"},
        {"first strong isolate", "\u2068"},
        {"inhibit symmetric swapping", "\u206A"},
        {"nominal digit shapes", "\u206F"},
        {"byte-order mark", "\uFEFF"},
        {"interlinear annotation anchor", "\uFFF9"},
        {"interlinear annotation terminator", "\uFFFB"},
        {"Kaithi number sign", "\U000110BD"},
        {"musical symbol begin beam", "\U0001D173"},
        {"language tag", "\U000E0001"},
        {"tag latin capital A", "\U000E0041"},
        {"cancel tag", "\U000E007F"},
        {"unassigned tag", "\U000E0002"},
    };
    for (const auto& h : hidden) {
        SCOPED_TRACE(h.name);
        const std::string file = "a" + h.character + "b" + h.character + ".txt";
        EXPECT_EQ(final_download_name(file), "ab.txt");
        EXPECT_EQ(files::clean_file_name(file), "ab.txt");
        EXPECT_EQ(final_download_name(h.character + ".bashrc"), "bashrc");
        EXPECT_EQ(files::clean_file_name(h.character + ".bashrc"), "bashrc");
        EXPECT_EQ(support::clean_helper_name("Ad" + h.character + "min"), "Admin");
        EXPECT_EQ(support::clean_helper_name(h.character), "Friend");
    }

    // Bytes of no character on either side of a hidden one never join into a hidden one of their
    // own once it is gone (E2 80 + U+200B + AE would leave U+202E, right-to-left override).
    EXPECT_EQ(files::clean_file_name("a\xE2\x80\u200B\xAE" "b.txt"), "ab.txt");

    // Their neighbours, and what shows as a mark of its own, stay.
    const std::string shown[] = {
        "\u00AC", "\u00AE", "\u200A", "\u2010", "\u2065", "\u2070", "\uFFFC", "\U000E0080", "\U000E0100",
    };
    for (const std::string& c : shown) {
        SCOPED_TRACE(c);
        EXPECT_EQ(final_download_name("a" + c + "b.txt"), "a" + c + "b.txt");
        EXPECT_EQ(files::clean_file_name("a" + c + "b.txt"), "a" + c + "b.txt");
        EXPECT_EQ(support::clean_helper_name("A" + c + "b"), "A" + c + "b");
    }

    // Controls, the C1 range included, never reach a name either: a viewer's file shows where
    // one was.
    const std::string c1 = "a\u0085b\u009F.txt";
    EXPECT_EQ(final_download_name(c1), "a_b_.txt");
    EXPECT_EQ(files::clean_file_name(c1), "ab.txt");
    EXPECT_EQ(support::clean_helper_name(c1), "ab.txt");
}

TEST(DownloadName, TheFilterReplacesOnlyReservedAndControlCharacters) {
    EXPECT_EQ(sanitize_download_name("a\tb/c\\d:e*f?g\"h<i>j|k\u009Fl\u00A0m.txt"),
              "a_b_c_d_e_f_g_h_i_j_k_l\u00A0m.txt");
}

}  // namespace
}  // namespace zm::remote_screen
