#include "base/file_names.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

namespace zm::files {
namespace {

namespace fs = std::filesystem;

std::string times(std::string_view text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
}

TEST(FileNames, OfferedNamesLoseFolderPartsAndLeadingDots) {
    const struct {
        std::string_view offered, clean;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../.bashrc", "bashrc"},
        {"/etc/passwd", "passwd"},
        {"..\\..\\evil.exe", "evil.exe"},
        {"...", "download"},
        {"..", "download"},
        {"", "download"},
        {"dir/", "download"},
        {"a\nb\x01\x7f.txt", "ab.txt"},
        {"Résumé v2.pdf", "Résumé v2.pdf"},
        {"x.tar.gz", "x.tar.gz"},
        // Format characters that show as nothing: "\u202Egnp.exe" reads as "exe.png".
        {"\u202Egnp.exe", "gnp.exe"},
        {"a\u200Bb\u200F\u2066c\u2069.txt", "abc.txt"},
        {"\u200B.hidden", "hidden"},
        // Their neighbours stay: U+200A (a hair space), U+2010 (a hyphen), U+2070 (superscript zero).
        {"a\u200Ab\u2010c\u2070.txt", "a\u200Ab\u2010c\u2070.txt"},
        // Bytes that are not UTF-8 are not read as one.
        {"a\xe2\x80.txt", "a\xe2\x80.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_file_name(c.offered), c.clean) << c.offered;
}

TEST(FileNames, NamesFitTheFileSystemWithTheirExtensionAndWholeCharacters) {
    const struct {
        std::string name;
        unsigned number;
        std::string expected;
    } cases[] = {
        {std::string(300, 'a') + ".pdf", 0, std::string(251, 'a') + ".pdf"},
        {std::string(300, 'a') + ".pdf", 12, std::string(246, 'a') + " (12).pdf"},
        {std::string(255, 'a'), 0, std::string(255, 'a')},
        {std::string(255, 'a'), 1, std::string(251, 'a') + " (1)"},
        // A two-byte character that would be cut in two is left out whole.
        {"ab" + times("\xc3\xa9", 150) + ".txt", 0, "ab" + times("\xc3\xa9", 124) + ".txt"},
        // An "extension" longer than half a name is no extension.
        {"a." + std::string(300, 'b'), 0, "a." + std::string(253, 'b')},
        {"a." + std::string(300, 'b'), 2, "a." + std::string(249, 'b') + " (2)"},
    };
    for (const auto& c : cases) {
        const std::string got =
            c.number == 0 ? clean_file_name(c.name) : numbered_file_name(c.name, c.number);
        EXPECT_EQ(got, c.expected) << c.name.size() << " " << c.number;
        EXPECT_LE(got.size(), MAX_FILE_NAME_BYTES);
    }
}

// Stray continuation bytes are no part of a character: a cut backs off over them only when they
// end a character it would split. Whatever is left is a name a second cleaning leaves alone.
TEST(FileNames, CutsNeverEmptyOrHideANameAndCleaningTwiceChangesNothing) {
    const std::string stray(1, '\x80');
    const struct {
        std::string offered, clean;
    } cases[] = {
        {times(stray, 256), times(stray, 255)},
        {times(stray, 300) + ".", times(stray, 254) + "."},
        {times(stray, 252) + ".txt", times(stray, 251) + ".txt"},
        {times("\xbf", 260), times("\xbf", 255)},
        // A real character the cut would split is still left out whole, also after stray bytes.
        {times(stray, 249) + "\xe6\x96\x87" + "x.txt", times(stray, 249) + ".txt"},
        {"a" + times(stray, 249) + "\xe6\x96\x87" + ".txt", "a" + times(stray, 249) + ".txt"},
        // Nor are bytes that only look like one (an overlong form of U+0000).
        {times("a", 249) + "\xe0\x80\x80" + "xyz.txt", times("a", 249) + "\xe0\x80.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offered.size());
        const std::string once = clean_file_name(c.offered);
        EXPECT_EQ(once, c.clean);
        EXPECT_LE(once.size(), MAX_FILE_NAME_BYTES);
        EXPECT_FALSE(once.starts_with('.'));
        EXPECT_EQ(clean_file_name(once), once);
    }
}

TEST(FileNames, ATakenNameGetsTheNextFreeNumberBeforeItsExtension) {
    EXPECT_EQ(numbered_file_name("report.pdf", 1), "report (1).pdf");
    EXPECT_EQ(numbered_file_name("x.tar.gz", 2), "x.tar (2).gz");
    EXPECT_EQ(numbered_file_name("README", 3), "README (3)");

    const fs::path dir = fs::temp_directory_path() / ("zm_file_names_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    EXPECT_EQ(free_file_path(dir, "report.pdf"), dir / "report.pdf");
    std::ofstream(dir / "report.pdf") << "mine";
    fs::create_symlink(dir / "nowhere", dir / "report (1).pdf");  // a dangling link is taken too
    EXPECT_EQ(free_file_path(dir, "report.pdf"), dir / "report (2).pdf");
    const auto running = [&](const fs::path& p) { return p == dir / "report (2).pdf"; };
    EXPECT_EQ(free_file_path(dir, "report.pdf", running), dir / "report (3).pdf");

    // A name that can never be looked up, or a folder full of numbered names, ends the search
    // with an error instead of trying numbers for ever.
    EXPECT_FALSE(free_file_path(dir, std::string(300, 'x')));
    const auto all_taken = [](const fs::path&) { return true; };
    EXPECT_FALSE(free_file_path(dir, "report.pdf", all_taken));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zm::files
