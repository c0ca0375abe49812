#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

#include "remote/commands.hpp"
#include "remote/remote_state.hpp"
#include "remote_screen/commands.hpp"
#include "remote_screen/file_commands.hpp"
#include "remote_screen/file_transfer.hpp"
#include "remote_screen/screen_capture_state.hpp"
#include "sim/test_app.hpp"

namespace zm::remote_screen {
namespace {

namespace fs = std::filesystem;

class FileTransferCommands : public ::testing::Test {
protected:
    FileTransferCommands() {
        EXPECT_TRUE(remote::remote_set_enabled(*sim.app, "main", true));
        EXPECT_TRUE(remote::remote_set_screen(*sim.app, "main", true));
    }
    ~FileTransferCommands() override { stop_screen_sharing(*sim.app); }

    fs::path folder() { return *sim.desktop.folders.downloads() / "Zolmar Remote"; }

    // The reply as its JSON text, or the error text in angle brackets.
    std::string call(std::string command, shell::Payload payload, std::string window = "main") {
        const auto outcome = sim.call_now(std::move(command), std::move(payload), std::move(window));
        if (!outcome) return "<" + outcome.error() + ">";
        const auto* json = std::get_if<OrderedJson>(&*outcome);
        return json ? dump(*json) : "<bytes>";
    }
    std::string start(std::string id, std::string name, std::uint64_t size) {
        return call("remote_screen_file_start", Json{{"id", id}, {"name", name}, {"size", size}});
    }
    std::string chunk(std::string_view id, std::string_view data) {
        Bytes body{static_cast<std::uint8_t>(id.size()), static_cast<std::uint8_t>(id.size() >> 8)};
        body.insert(body.end(), id.begin(), id.end());
        body.insert(body.end(), data.begin(), data.end());
        return call("remote_screen_file_chunk", std::move(body));
    }
    std::string finish(std::string id) { return call("remote_screen_file_finish", Json{{"id", id}}); }
    std::string cancel(std::string id) { return call("remote_screen_file_cancel", Json{{"id", id}}); }

    std::vector<std::string> entries() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder()))
            names.push_back(entry.path().filename().string());
        std::ranges::sort(names);
        return names;
    }
    std::string content(const std::string& name) {
        std::ifstream in(folder() / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void put(const std::string& name, std::string_view text) {
        fs::create_directories(folder());
        std::ofstream(folder() / name, std::ios::binary) << text;
    }

    sim::TestApp sim;
};

TEST_F(FileTransferCommands, AFileArrivesUnderItsSafeNameWithExactReplies) {
    EXPECT_EQ(start("t-1", R"(..\..\Windows\evil.exe)", 11), R"("evil.exe")");
    // The temporary file is the user's alone while it fills.
    struct stat part {};
    ASSERT_EQ(::lstat((folder() / ".part-t-1").c_str(), &part), 0);
    EXPECT_EQ(part.st_mode & 0777, 0600u);
    EXPECT_EQ(chunk("t-1", "hello "), "6");
    EXPECT_EQ(chunk("t-1", ""), "6");
    EXPECT_EQ(chunk("t-1", "world"), "11");
    EXPECT_EQ(finish("t-1"), R"({"savedName":"evil.exe","savedDir":"Downloads/Zolmar Remote","size":11})");
    EXPECT_EQ(entries(), std::vector<std::string>{"evil.exe"});
    EXPECT_EQ(content("evil.exe"), "hello world");
    EXPECT_EQ(finish("t-1"), "<transfer_not_found>");
}

TEST_F(FileTransferCommands, AnEmptyFileFinishesAtOnce) {
    EXPECT_EQ(start("empty", "empty.txt", 0), R"("empty.txt")");
    EXPECT_EQ(finish("empty"), R"({"savedName":"empty.txt","savedDir":"Downloads/Zolmar Remote","size":0})");
    EXPECT_EQ(content("empty.txt"), "");
}

TEST_F(FileTransferCommands, ALinkPlantedAtTheTemporaryNameIsNeverFollowed) {
    const fs::path outside = *sim.desktop.folders.downloads() / "outside.txt";
    std::ofstream(outside) << "keep";
    fs::create_directories(folder());
    fs::create_symlink(outside, folder() / ".part-x");
    EXPECT_EQ(start("x", "x.bin", 4),
              "<file_create_failed: Too many levels of symbolic links (os error 40)>");
    EXPECT_EQ(chunk("x", "data"), "<transfer_not_found>");
    std::ifstream in(outside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
}

TEST_F(FileTransferCommands, SizeLimitsAndAnIncompleteTransferLeaveNoTemporaryFile) {
    EXPECT_EQ(start("big", "big.bin", MAX_TRANSFER_BYTES + 1), "<file_too_large>");
    EXPECT_EQ(start("max", "max.bin", MAX_TRANSFER_BYTES), R"("max.bin")");
    EXPECT_EQ(start("ten", "ten.bin", 10), R"("ten.bin")");
    EXPECT_EQ(chunk("ten", "123456"), "6");
    // Nothing of a refused chunk is written and the transfer stays open.
    EXPECT_EQ(chunk("ten", "abcdef"), "<size_exceeded>");
    EXPECT_EQ(chunk("ten", "789"), "9");
    EXPECT_EQ(finish("ten"), "<incomplete_transfer>");
    EXPECT_EQ(cancel("max"), "null");
    EXPECT_EQ(entries(), std::vector<std::string>{});
}

TEST_F(FileTransferCommands, TransferIdsAndOpenTransfersAreLimited) {
    for (const std::string& id :
         std::vector<std::string>{"", std::string(65, 'a'), "a b", "a/b", "\xC3\xA9", "a.b"}) {
        EXPECT_EQ(start(id, "x", 1), "<bad_transfer_id>") << id;
        EXPECT_EQ(finish(id), "<bad_transfer_id>") << id;
        EXPECT_EQ(cancel(id), "<bad_transfer_id>") << id;
    }
    const std::string longest(64, 'Z');
    EXPECT_EQ(start(longest, "one.txt", 3), R"("one.txt")");
    EXPECT_EQ(start("two_2", "two.txt", 3), R"("two.txt")");
    EXPECT_EQ(start("three", "three.txt", 3), "<too_many_transfers>");
    EXPECT_EQ(chunk(longest, "abc"), "3");
    // A repeated id replaces its transfer: it starts over, and the limit still holds.
    EXPECT_EQ(start(longest, "again.txt", 2), R"("again.txt")");
    EXPECT_EQ(chunk(longest, "xy"), "2");
    EXPECT_EQ(start("three", "three.txt", 3), "<too_many_transfers>");
    EXPECT_EQ(finish(longest), R"({"savedName":"again.txt","savedDir":"Downloads/Zolmar Remote","size":2})");
    EXPECT_EQ(content("again.txt"), "xy");
    EXPECT_EQ(cancel("never-started"), "null");
    EXPECT_EQ(start("three", "three.txt", 3), R"("three.txt")");
}

TEST_F(FileTransferCommands, ChunkBodiesAreCheckedBeforeAnythingIsWritten) {
    ASSERT_EQ(start("a", "a.bin", 4), R"("a.bin")");
    struct Case {
        Bytes body;
        std::string reply;
    };
    const Case cases[] = {
        {{}, "<chunk_header_short>"},
        {{1}, "<chunk_header_short>"},
        {{0, 0, 'x'}, "<chunk_header_bad>"},
        {{65, 0, 'a'}, "<chunk_header_bad>"},
        {{3, 0, 'a', 'b'}, "<chunk_header_bad>"},
        {{1, 1, 'a'}, "<chunk_header_bad>"},  // 257
        {{2, 0, 0xC3, 0x28}, "<chunk_id_utf8>"},
        {{2, 0, 0xC3, 0xA9}, "<chunk_id_invalid>"},
        {{3, 0, 'a', ' ', 'b'}, "<chunk_id_invalid>"},
        {{1, 0, 'b', 'x'}, "<transfer_not_found>"},
        // Exactly the header: nothing to append.
        {{1, 0, 'a'}, "0"},
        {{1, 0, 'a', 'x'}, "1"},
    };
    for (const Case& c : cases) EXPECT_EQ(call("remote_screen_file_chunk", c.body), c.reply) << c.reply;
    EXPECT_EQ(call("remote_screen_file_chunk", Json::object()), "<raw_body_required>");
}

TEST_F(FileTransferCommands, TakenNamesGetTheNextNumber) {
    put("photo.jpg", "old");
    put("photo (1).jpg", "older");
    fs::create_symlink("nowhere", folder() / "link.txt");  // a dangling link still takes its name
    ASSERT_EQ(start("p", "photo.jpg", 3), R"("photo.jpg")");
    ASSERT_EQ(start("l", "link.txt", 0), R"("link.txt")");
    ASSERT_EQ(chunk("p", "new"), "3");
    EXPECT_EQ(finish("p"), R"({"savedName":"photo (2).jpg","savedDir":"Downloads/Zolmar Remote","size":3})");
    EXPECT_EQ(finish("l"), R"({"savedName":"link (1).txt","savedDir":"Downloads/Zolmar Remote","size":0})");
    EXPECT_EQ(content("photo.jpg"), "old");
    EXPECT_EQ(content("photo (1).jpg"), "older");
    EXPECT_EQ(content("photo (2).jpg"), "new");
}

TEST_F(FileTransferCommands, ASavedFileNeverTakesATemporaryFilesName) {
    // Saved as ".part-abc", a file would be the one a later transfer "abc" writes to.
    const std::pair<std::string, std::string> cases[] = {
        {" .part-abc", "part-abc"},
        {"\u00A0.part-x.txt", "part-x.txt"},
        {"\u200B.part-", "part-"},
    };
    for (const auto& [offered, saved] : cases) {
        ASSERT_EQ(start("s", offered, 5), "\"" + saved + "\"");
        ASSERT_EQ(chunk("s", "saved"), "5");
        EXPECT_EQ(finish("s"),
                  R"({"savedName":")" + saved + R"(","savedDir":"Downloads/Zolmar Remote","size":5})");
    }
    ASSERT_EQ(start("abc", "later.txt", 3), R"("later.txt")");
    ASSERT_EQ(chunk("abc", "new"), "3");
    ASSERT_EQ(finish("abc"), R"({"savedName":"later.txt","savedDir":"Downloads/Zolmar Remote","size":3})");
    EXPECT_EQ(entries(), (std::vector<std::string>{"later.txt", "part-", "part-abc", "part-x.txt"}));
    EXPECT_EQ(content("part-abc"), "saved");
}

TEST_F(FileTransferCommands, PastTheLastNumberTheTimeNamesTheFile) {
    put("f.txt", "");
    for (int n = 1; n <= 9999; ++n) std::ofstream(folder() / ("f (" + std::to_string(n) + ").txt"));
    sim.desktop.clock.set_wall(std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));
    ASSERT_EQ(start("f", "f.txt", 0), R"("f.txt")");
    EXPECT_EQ(finish("f"),
              R"({"savedName":"f (1700000000).txt","savedDir":"Downloads/Zolmar Remote","size":0})");
}

TEST_F(FileTransferCommands, TwoTransfersOfOneNameFinishedAtOnceKeepBothFiles) {
    const std::string first(1 << 20, 'A');
    const std::string second(1 << 20, 'B');
    ASSERT_EQ(start("one", "x.bin", first.size()), R"("x.bin")");
    ASSERT_EQ(start("two", "x.bin", second.size()), R"("x.bin")");
    ASSERT_EQ(chunk("one", first), std::to_string(first.size()));
    ASSERT_EQ(chunk("two", second), std::to_string(second.size()));
    auto one = sim.call("remote_screen_file_finish", Json{{"id", "one"}});
    auto two = sim.call("remote_screen_file_finish", Json{{"id", "two"}});
    ASSERT_TRUE(one.get());
    ASSERT_TRUE(two.get());
    EXPECT_EQ(entries(), (std::vector<std::string>{"x (1).bin", "x.bin"}));
    EXPECT_NE(content("x.bin"), content("x (1).bin"));
    for (const std::string name : {"x.bin", "x (1).bin"})
        EXPECT_TRUE(content(name) == first || content(name) == second) << name;
}

TEST_F(FileTransferCommands, TheFolderMustBeKnownAndCreatable) {
    sim.desktop.folders.set_downloads(std::nullopt);
    EXPECT_EQ(start("a", "a.txt", 1), "<downloads_dir_unavailable>");
    const fs::path base = fs::temp_directory_path() / ("zolmar-file-test-" + std::to_string(::getpid()));
    fs::create_directories(base);
    std::ofstream(base / "Zolmar Remote") << "a file where the folder goes";
    sim.desktop.folders.set_downloads(base);
    EXPECT_EQ(start("a", "a.txt", 1).rfind("<downloads_mkdir_failed: ", 0), 0u);
    fs::remove_all(base);
    // Missing parents are made.
    sim.desktop.folders.set_downloads(base / "new" / "Downloads");
    EXPECT_EQ(start("a", "a.txt", 0), R"("a.txt")");
    EXPECT_TRUE(fs::is_directory(base / "new" / "Downloads" / "Zolmar Remote"));
    EXPECT_EQ(cancel("a"), "null");
    fs::remove_all(base);
}

TEST_F(FileTransferCommands, ALinkInPlaceOfTheFolderIsRefusedWhereverItPoints) {
    const fs::path downloads = *sim.desktop.folders.downloads();
    const fs::path elsewhere = downloads / "elsewhere";
    fs::create_directories(elsewhere);
    const std::string refused =
        "<downloads_dir_is_link: Downloads/Zolmar Remote is a symbolic link, not a folder>";
    // To a folder or to nothing at all: the transfer never starts and nothing is made.
    for (const fs::path& target : {elsewhere, downloads / "missing"}) {
        fs::remove(folder());
        fs::create_directory_symlink(target, folder());
        EXPECT_EQ(start("a", "a.txt", 1), refused) << target;
        EXPECT_EQ(chunk("a", "x"), "<transfer_not_found>");
        EXPECT_TRUE(fs::is_symlink(folder()));
        EXPECT_FALSE(fs::exists(downloads / "missing"));
    }
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(FileTransferCommands, AFolderSwappedForALinkMidTransferKeepsTheFileInTheFolderItOpened) {
    const fs::path downloads = *sim.desktop.folders.downloads();
    ASSERT_EQ(start("s", "swap.txt", 4), R"("swap.txt")");
    ASSERT_EQ(chunk("s", "ab"), "2");
    fs::rename(folder(), downloads / "moved");
    fs::create_directories(downloads / "elsewhere");
    fs::create_directory_symlink(downloads / "elsewhere", folder());
    ASSERT_EQ(chunk("s", "cd"), "4");
    EXPECT_EQ(finish("s"), R"({"savedName":"swap.txt","savedDir":"Downloads/Zolmar Remote","size":4})");
    EXPECT_TRUE(fs::is_empty(downloads / "elsewhere"));
    std::ifstream in(downloads / "moved" / "swap.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "abcd");
    // A cancelled transfer's file goes from the folder it was opened in, too.
    fs::remove(folder());
    fs::rename(downloads / "moved", folder());
    ASSERT_EQ(start("c", "c.txt", 4), R"("c.txt")");
    fs::rename(folder(), downloads / "moved");
    EXPECT_EQ(cancel("c"), "null");
    EXPECT_FALSE(fs::exists(downloads / "moved" / ".part-c"));
}

TEST_F(FileTransferCommands, OnlyTheMainWindowAndOnlyWithScreenAccess) {
    ASSERT_EQ(start("open", "open.txt", 1), R"("open.txt")");
    for (const char* window : {"support-hud", "popup-note"}) {
        EXPECT_EQ(remote_screen_file_start(*sim.app, window, "b", "b", 1).error(), "forbidden");
        EXPECT_EQ(remote_screen_file_chunk(*sim.app, window, Bytes{1, 0, 'a'}).error(), "forbidden");
        EXPECT_EQ(remote_screen_file_finish(*sim.app, window, "open").error(), "forbidden");
        EXPECT_EQ(remote_screen_file_cancel(*sim.app, window, "open").error(), "forbidden");
    }
    sim.app->state<remote::RemoteState>().settings.with([](auto& s) { s.config.screen_enabled = false; });
    EXPECT_EQ(start("b", "b.txt", 1), "<screen_disabled>");
    EXPECT_EQ(chunk("open", "x"), "<screen_disabled>");
    EXPECT_EQ(finish("open"), "<screen_disabled>");
    // The page can always clean up.
    EXPECT_EQ(cancel("open"), "null");
    EXPECT_EQ(entries(), std::vector<std::string>{});
}

TEST_F(FileTransferCommands, SwitchingScreenAccessOffDeletesOpenTransfers) {
    ASSERT_EQ(start("a", "a.txt", 10), R"("a.txt")");
    ASSERT_EQ(start("b", "b.txt", 10), R"("b.txt")");
    ASSERT_EQ(chunk("a", "12345"), "5");
    ASSERT_TRUE(remote::remote_set_screen(*sim.app, "main", false));
    EXPECT_EQ(entries(), std::vector<std::string>{});
    EXPECT_TRUE(sim.app->state<remote_screen::ScreenCaptureState>().transfers.open.empty());
    ASSERT_TRUE(remote::remote_set_screen(*sim.app, "main", true));
    EXPECT_EQ(chunk("a", "6"), "<transfer_not_found>");
}

}  // namespace
}  // namespace zm::remote_screen
