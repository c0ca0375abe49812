#include "base/files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zm::files {
namespace {

namespace fs = std::filesystem;

class FilesTest : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               ("zm_files_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        ASSERT_TRUE(fs::create_directory(dir_));
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::vector<std::string> names_in(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

TEST_F(FilesTest, WriteAtomicCreatesThenReplacesWholeFile) {
    const fs::path target = dir_ / "settings.json";
    const std::string binary("\0\xFF\r\n{\"a\":1}", 11);
    ASSERT_TRUE(write_atomic(target, binary).has_value());
    EXPECT_EQ(read_all(target).value(), binary);

    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Shorter content must not leave a tail of the old one.
    ASSERT_TRUE(write_atomic(target, "{}").has_value());
    EXPECT_EQ(read_all(target).value(), "{}");

    const std::uint8_t raw[] = {1, 2, 3};
    ASSERT_TRUE(write_atomic(target, std::span<const std::uint8_t>(raw)).has_value());
    EXPECT_EQ(read_all(target).value(), "\x01\x02\x03");

    ASSERT_TRUE(write_atomic(target, "").has_value());
    EXPECT_EQ(read_all(target).value(), "");

    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"settings.json"});
}

TEST_F(FilesTest, WriteAtomicNeverFollowsALinkPlantedAtATempName) {
    // Another local user (or a crash) may have left something at the names a writer could guess.
    const fs::path target = dir_ / "state.json";
    const fs::path victim = dir_ / "victim";
    ASSERT_TRUE(write_atomic(victim, "untouched").has_value());
    fs::create_symlink(victim, dir_ / "state.json.tmp");
    fs::create_symlink(victim, dir_ / "state.json.tmp-XXXXXX");
    for (int round = 0; round < 3; ++round) ASSERT_TRUE(write_atomic(target, "new").has_value());
    EXPECT_EQ(read_all(target).value(), "new");
    EXPECT_EQ(read_all(victim).value(), "untouched");
    EXPECT_TRUE(fs::is_symlink(dir_ / "state.json.tmp"));
    EXPECT_EQ(names_in(dir_),
              (std::vector<std::string>{"state.json", "state.json.tmp", "state.json.tmp-XXXXXX", "victim"}));
}

TEST_F(FilesTest, TempFilesBesideOneTargetAreDistinctAndPrivate) {
    const auto first = create_temp_beside(dir_ / "a.json");
    const auto second = create_temp_beside(dir_ / "a.json");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->path, second->path);
    EXPECT_EQ(first->path.parent_path(), dir_);
    EXPECT_TRUE(first->path.filename().string().starts_with("a.json.tmp-"));
    struct stat info {};
    ASSERT_EQ(::fstat(first->fd, &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ::close(first->fd);
    ::close(second->fd);
}

TEST_F(FilesTest, WriteAtomicIntoMissingFolderFailsAndCreatesNothing) {
    const auto result = write_atomic(dir_ / "missing" / "settings.json", "{}");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "open: No such file or directory");
    EXPECT_TRUE(names_in(dir_).empty());
}

TEST_F(FilesTest, FailedWriteKeepsTheOldFile) {
    // A name that fits on its own but not with the temporary suffix makes the first step fail.
    const fs::path target = dir_ / std::string(250, 's');
    { std::ofstream(target) << "old"; }
    const auto result = write_atomic(target, "new");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "open: File name too long");
    EXPECT_EQ(read_all(target).value(), "old");
}

TEST_F(FilesTest, FailedRenameRemovesTheTempFile) {
    // A non-empty folder cannot be replaced by a file, so everything up to the rename succeeds.
    const fs::path target = dir_ / "occupied";
    ASSERT_TRUE(fs::create_directory(target));
    ASSERT_TRUE(write_atomic(target / "inside", "keep").has_value());
    const auto result = write_atomic(target, "new");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "rename: Is a directory");
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"occupied"});
    EXPECT_EQ(read_all(target / "inside").value(), "keep");
}

TEST_F(FilesTest, WriteAtomicAcceptsNameWithoutFolder) {
    const fs::path previous = fs::current_path();
    fs::current_path(dir_);
    const auto result = write_atomic("plain.txt", "here");
    fs::current_path(previous);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(read_all(dir_ / "plain.txt").value(), "here");
}

TEST_F(FilesTest, ReadAllReadsLargeFilesWholeAndReportsSystemText) {
    std::string big(300 * 1024 + 7, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
    ASSERT_TRUE(write_atomic(dir_ / "big.bin", big).has_value());
    const auto read = read_all(dir_ / "big.bin");
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_TRUE(read.value() == big);

    struct Case {
        fs::path path;
        std::string_view error;
    };
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir_ / "zero");
    ASSERT_TRUE(write_atomic(dir_ / "too-big", std::string(MAX_READ_SIZE + 1, 'x')).has_value());
    const Case cases[] = {
        {dir_ / "absent", "No such file or directory"},  {dir_, "Is a directory"},
        {dir_ / "fifo", "not a regular file"},  // never waits for a writer
        {dir_ / "zero", "not a regular file"},  // never reads without end
        {dir_ / "too-big", "larger than 1048576 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        const auto failed = read_all(c.path);
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error(), c.error);
    }
}

}  // namespace
}  // namespace zm::files
