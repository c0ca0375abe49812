#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "remote/builtin_decks.hpp"
#include "remote/config_file.hpp"
#include "remote/record_writers.hpp"
#include "remote/shutdown_timer.hpp"
#include "remote_fixture.hpp"
#include "sim/sim_platform.hpp"
#include "sim/sim_shell.hpp"

namespace zm::remote {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempFolder;

class ConfigFile : public ::testing::Test {
protected:
    fs::path file() const { return folder.path() / "pc-remote.json"; }
    void write(std::string_view text) const { std::ofstream(file(), std::ios::binary) << text; }
    LoadedConfig load() { return load_remote_config(folder.path(), clock, power); }
    double now() const { return now_epoch_seconds(clock); }

    TempFolder folder{"zm_remote"};
    sim::ManualClock clock;
    sim::SimPower power{nullptr};
};

std::string macro_json(int n, bool valid = true) {
    const std::string id = "m" + std::to_string(n);
    return R"({"id":")" + id + R"(","name":")" + id + R"(","steps":[{"type":"key","key":")" +
           (valid ? "a" : "nokey") + R"("}]})";
}

std::string macros_json(int invalid, int valid) {
    std::string list;
    for (int i = 1; i <= invalid + valid; ++i) list += (i > 1 ? "," : "") + macro_json(i, i > invalid);
    return R"({"macros":[)" + list + "]}";
}

std::vector<std::string> macro_ids(const PersistedConfig& config) {
    std::vector<std::string> ids;
    for (const Macro& m : config.macros) ids.push_back(m.id);
    return ids;
}

std::vector<std::string> ids_from(int first, int last) {
    std::vector<std::string> ids;
    for (int i = first; i <= last; ++i) ids.push_back("m" + std::to_string(i));
    return ids;
}

TEST_F(ConfigFile, AMissingFileIsWrittenWithTheDefaultsByteForByte) {
    const LoadedConfig loaded = load();
    EXPECT_FALSE(loaded.unreadable);
    EXPECT_EQ(loaded.config, default_persisted_config());
    EXPECT_EQ(read_text(file()),
              read_text(fs::path(ZM_SOURCE_DIR) / "tests/fixtures/pc-remote.default.json"));
    EXPECT_FALSE(fs::exists(folder.path() / "pc-remote.json.tmp"));
}

TEST_F(ConfigFile, ReadableFilesAreCleanedAndNotRewritten) {
    struct Case {
        std::string text;
        std::function<void(const PersistedConfig&)> check;
    };
    const Case cases[] = {
        {"{}", [](const PersistedConfig& c) { EXPECT_EQ(c, default_persisted_config()); }},
        {R"({"enabled":true,"lanEnabled":true,"inputDevice":"VIRTUAL","decks":null})",
         [](const PersistedConfig& c) {
             EXPECT_TRUE(c.enabled && c.lan_enabled && !c.screen_enabled);
             EXPECT_EQ(c.input_device, "virtual");
             EXPECT_EQ(c.decks, builtin_game_decks());
         }},
        {R"({"inputDevice":"virtual "})",
         [](const PersistedConfig& c) { EXPECT_EQ(c.input_device, "native"); }},
        {R"({"inputDevice":"usb","decks":[]})",
         [](const PersistedConfig& c) {
             EXPECT_EQ(c.input_device, "native");
             EXPECT_EQ(c.decks, std::vector<GameDeck>{});
         }},
        {R"({"colour":"red","macros":[{"id":"a","name":"A","steps":[{"type":"key","key":"A","x":1}],"y":2}]})",
         [](const PersistedConfig& c) {
             EXPECT_EQ(c.macros, (std::vector<Macro>{{"a", "A", {KeyStep{"a"}}}}));
         }},
        {R"({"macros":[["m","M",[["key","a"],{"type":"delay","ms":5}]]],"shutdownTimer":null})",
         [](const PersistedConfig& c) {
             EXPECT_EQ(c.macros, (std::vector<Macro>{{"m", "M", {KeyStep{"a"}, DelayStep{5}}}}));
         }},
        {macros_json(0, 70), [](const PersistedConfig& c) { EXPECT_EQ(macro_ids(c), ids_from(1, 60)); }},
        {macros_json(5, 65), [](const PersistedConfig& c) { EXPECT_EQ(macro_ids(c), ids_from(6, 65)); }},
        {R"({"macros":[{"id":"gone","name":"G","steps":[{"type":"key","key":"nokey"}]}]})",
         [](const PersistedConfig& c) { EXPECT_TRUE(c.macros.empty()); }},
    };
    for (const Case& c : cases) {
        write(c.text);
        const LoadedConfig loaded = load();
        SCOPED_TRACE(c.text.substr(0, 80));
        EXPECT_FALSE(loaded.unreadable);
        c.check(loaded.config);
        EXPECT_EQ(read_text(file()), c.text);
    }
}

TEST_F(ConfigFile, ListsOfDecksAndShortcutsAreCapped) {
    const std::string deck = R"({"id":"d","name":"D","actions":[{"id":"a","label":"A","code":"U"}]})";
    const std::string shortcut = R"({"id":"s","name":"S","target":"t"})";
    std::string decks, shortcuts;
    for (int i = 0; i < 30; ++i) decks += (i ? "," : "") + deck;
    for (int i = 0; i < 45; ++i) shortcuts += (i ? "," : "") + shortcut;
    write(R"({"decks":[)" + decks + R"(],"shortcuts":[)" + shortcuts + "]}");
    const LoadedConfig loaded = load();
    EXPECT_EQ(loaded.config.decks->size(), 24u);
    EXPECT_EQ(loaded.config.shortcuts.size(), 40u);
}

TEST_F(ConfigFile, AnyReaderErrorMakesTheWholeFileUnreadable) {
    const std::string texts[] = {
        R"({"enabled":true,"enabled":false})",
        R"({"enabled":true,})",
        R"({"shutdownTimer":{"deadlineEpochS":1,"durationS":600.5,"setAtEpochS":1}})",
        R"({"shutdownTimer":{"deadlineEpochS":1,"durationS":-1,"setAtEpochS":1}})",
        R"({"shutdownTimer":{"deadlineEpochS":1,"setAtEpochS":1}})",
        R"({"macros":[{"id":"m","steps":[{"type":"key","key":"a"}]}]})",
        R"({"macros":[{"name":"M","steps":[{"type":"key","key":"a"}]}]})",
        R"({"macros":[{"id":"m","name":"M","steps":[{"type":"wait","ms":1}]}]})",
        R"({"macros":[{"id":"m","name":"M","steps":[{"type":"delay","ms":"5"}]}]})",
        R"({"decks":[{"id":"d","name":"D","menuKey":5,"actions":[]}]})",
        R"({"enabled":"true"})",
        R"({"inputDevice":null})",
        R"({"macros":[["m","M",[],"extra"]]})",
        R"({} {})",
        "{\"inputDevice\":\"na\xfftive\"}",
        "[true,false,false,\"native\",[],null,[],null,5]",
        "",
    };
    for (const std::string& text : texts) {
        write(text);
        const LoadedConfig loaded = load();
        EXPECT_TRUE(loaded.unreadable) << text;
        EXPECT_EQ(loaded.config, default_persisted_config()) << text;
        EXPECT_EQ(read_text(file()), text);
    }
}

TEST_F(ConfigFile, AnythingButARegularFileIsUnreadableAndKept) {
    // A FIFO would hang the start and a device without end would fill the memory.
    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    LoadedConfig loaded = load();
    EXPECT_TRUE(loaded.unreadable);
    EXPECT_EQ(fs::symlink_status(file()).type(), fs::file_type::fifo);
    fs::remove(file());

    fs::create_symlink("/dev/zero", file());
    loaded = load();
    EXPECT_TRUE(loaded.unreadable);
    EXPECT_EQ(loaded.config, default_persisted_config());
    EXPECT_TRUE(fs::is_symlink(file()));
}

TEST_F(ConfigFile, ASaveNeverWritesThroughALinkAtTheTemporaryName) {
    const fs::path victim = folder.path() / "victim";
    std::ofstream(victim) << "untouched";
    fs::create_symlink(victim, folder.path() / "pc-remote.json.tmp");
    PersistedConfig config = default_persisted_config();
    config.lan_enabled = true;
    ASSERT_TRUE(save_remote_config_file(folder.path(), config));
    EXPECT_EQ(read_text(victim), "untouched");
    EXPECT_EQ(read_text(file()), dump(serialize_persisted_config(config), 2));
}

TEST_F(ConfigFile, AnUnreadableFileIsMovedAsideBeforeTheFirstSave) {
    const std::string broken = R"({"macros":[{"id":"m","name":"precious",}]})";
    for (const char* old_stamp : {"100", "200", "300"})
        std::ofstream(folder.path() / (std::string("pc-remote.json.bad-") + old_stamp)) << old_stamp;
    const auto stamp = static_cast<std::int64_t>(now());
    std::ofstream(folder.path() / ("pc-remote.json.bad-" + std::to_string(stamp))) << "taken";
    write(broken);

    RemoteSettings settings = new_remote_runtime();
    settings.config_path = folder.path();
    settings.keep_unreadable_file = load().unreadable;
    settings.config.enabled = true;
    save_remote_config(settings, clock);

    EXPECT_FALSE(settings.keep_unreadable_file);
    EXPECT_EQ(read_text(folder.path() / ("pc-remote.json.bad-" + std::to_string(stamp + 1))), broken);
    EXPECT_EQ(read_text(folder.path() / ("pc-remote.json.bad-" + std::to_string(stamp))), "taken");
    EXPECT_TRUE(fs::exists(folder.path() / "pc-remote.json.bad-300"));
    EXPECT_FALSE(fs::exists(folder.path() / "pc-remote.json.bad-200"));
    EXPECT_FALSE(fs::exists(folder.path() / "pc-remote.json.bad-100"));
    EXPECT_EQ(read_text(file()), dump(serialize_persisted_config(settings.config), 2));

    // Later saves replace the file as usual.
    settings.config.enabled = false;
    save_remote_config(settings, clock);
    EXPECT_EQ(read_text(file()), dump(serialize_persisted_config(settings.config), 2));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 4);
}

TEST_F(ConfigFile, TheFileJustMovedAsideStaysWhenTheClockWentBack) {
    for (const char* later : {"2000000001", "2000000002", "2000000003"})
        std::ofstream(folder.path() / (std::string("pc-remote.json.bad-") + later)) << later;
    write("{,}");
    ASSERT_TRUE(keep_unreadable_file(folder.path(), 1000));
    EXPECT_EQ(read_text(folder.path() / "pc-remote.json.bad-1000"), "{,}");
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_FALSE(fs::exists(folder.path() / "pc-remote.json.bad-2000000001"));
    EXPECT_TRUE(fs::exists(folder.path() / "pc-remote.json.bad-2000000003"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 3);
}

TEST_F(ConfigFile, NothingIsSavedBeforeTheFolderIsKnown) {
    RemoteSettings settings = new_remote_runtime();
    save_remote_config(settings, clock);
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST_F(ConfigFile, SaveErrors) {
    write("not a folder");
    auto under_a_file = save_remote_config_file(file() / "sub", default_persisted_config());
    ASSERT_FALSE(under_a_file);
    EXPECT_TRUE(under_a_file.error().starts_with("create_dir_all: ")) << under_a_file.error();
    EXPECT_TRUE(under_a_file.error().ends_with(" (os error 20)")) << under_a_file.error();

    // A folder in the file's place cannot be replaced by a rename: the newest settings stay
    // in the temporary file and the folder is left alone.
    fs::remove(file());
    fs::create_directories(file() / "inside");
    PersistedConfig config = default_persisted_config();
    config.lan_enabled = true;
    auto blocked = save_remote_config_file(folder.path(), config);
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().starts_with("rename failed: ")) << blocked.error();
    EXPECT_TRUE(blocked.error().ends_with(" (os error 21)")) << blocked.error();
    EXPECT_EQ(read_text(folder.path() / "pc-remote.json.tmp"), dump(serialize_persisted_config(config), 2));
    EXPECT_TRUE(fs::is_directory(file() / "inside"));
}

TEST_F(ConfigFile, APendingShutdownTimerIsRestoredOrDropped) {
    struct Case {
        double due_in;
        double set_ago;
        bool power_fails;
        std::vector<std::string> calls;  // empty: dropped without asking
        bool kept;
    };
    power.set_uptime(std::chrono::hours(1));
    const Case cases[] = {
        {90, 10, false, {"cancel", "schedule 90"}, true},
        {90.5, 10, false, {"cancel", "schedule 91"}, true},
        {86400, 3599, false, {"cancel", "schedule 86400"}, true},
        {0.4, 10, false, {}, false},
        {-5, 10, false, {}, false},
        {86400.5, 10, false, {}, false},
        {90, 3601, false, {}, false},  // set before the machine last started
        {90, 10, true, {"cancel", "schedule 90"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.due_in) + " " + std::to_string(c.set_ago));
        power.set_failing(c.power_fails);
        const ShutdownTimer timer{now() + c.due_in, 600, now() - c.set_ago};
        PersistedConfig stored = default_persisted_config();
        stored.shutdown_timer = timer;
        const std::string text = dump(serialize_persisted_config(stored), 2);
        write(text);
        const auto before = power.calls().size();

        const LoadedConfig loaded = load();
        const auto calls = power.calls();
        EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()),
                  c.calls);
        EXPECT_EQ(loaded.config.shutdown_timer, c.kept ? std::optional(timer) : std::nullopt);
        stored.shutdown_timer = loaded.config.shutdown_timer;
        EXPECT_EQ(read_text(file()), dump(serialize_persisted_config(stored), 2));
    }
}

}  // namespace
}  // namespace zm::remote
