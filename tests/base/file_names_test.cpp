#include "base/file_names.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

namespace zm::files {
namespace {

namespace fs = std::filesystem;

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
    };
    for (const auto& c : cases) EXPECT_EQ(clean_file_name(c.offered), c.clean) << c.offered;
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
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zm::files
