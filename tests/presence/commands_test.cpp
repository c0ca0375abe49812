#include "presence/commands.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "base/files.hpp"
#include "desktop/shell_fixture.hpp"
#include "presence/config_file.hpp"
#include "presence/presence_state.hpp"

namespace zm::presence {
namespace {

using desktop::testing::ShellFixture;

PresenceConfigIn hiding(std::string exe) {
    PresenceConfigIn in;
    in.hidden_apps = std::vector<std::string>{std::move(exe)};
    return in;
}

TEST(PresenceSetConfig, OtherWindowsAreForbiddenAndChangeNothing) {
    ShellFixture fixture;
    const auto reply = presence_set_config(*fixture.app, "popup-note", {}, hiding("x.exe"));
    EXPECT_EQ(reply, std::unexpected(std::string("forbidden")));
    EXPECT_EQ(fixture.app->state<presence::PresenceState>().config.get(), PresenceConfig{});
    EXPECT_FALSE(std::filesystem::exists(fixture.data_dir() / CONFIG_FILE_NAME));
}

TEST(PresenceSetConfig, RunsItsJobOnTheNamedPresenceThread) {
    std::string name;
    const auto result = run_on_presence_mta_thread([&] {
        char buffer[16] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        name = buffer;
        return OrderedJson("done");
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, "done");
    // Linux keeps 15 bytes of a thread's name.
    EXPECT_EQ(name, std::string("zolmar-presence-mta").substr(0, 15));
}

// Each save writes the settings newest at the time it runs, so when overlapping changes are
// done the file holds exactly the settings in memory, never an older job's copy.
TEST(PresenceSetConfig, OverlappingChangesLeaveTheNewestSettingsOnDisk) {
    ShellFixture fixture;
    constexpr int THREADS = 4;
    constexpr int CHANGES = 8;
    std::vector<std::thread> callers;
    for (int t = 0; t < THREADS; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < CHANGES; ++i) {
                const auto reply = presence_set_config(
                    *fixture.app, "main", {}, hiding("t" + std::to_string(t) + "-" + std::to_string(i)));
                EXPECT_TRUE(reply);
            }
        });
    }
    for (auto& caller : callers) caller.join();
    const auto text = files::read_all(fixture.data_dir() / CONFIG_FILE_NAME);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, dump(to_json(fixture.app->state<presence::PresenceState>().config.get())));
    // Every save's temporary file was renamed into place; none is left beside the file.
    std::vector<std::string> beside;
    for (const auto& entry : std::filesystem::directory_iterator(fixture.data_dir())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(CONFIG_FILE_NAME)) beside.push_back(name);
    }
    EXPECT_EQ(beside, std::vector<std::string>{std::string(CONFIG_FILE_NAME)});
}

TEST(PresenceSetConfig, AFailedSaveIsSilentAndKeepsTheNewSettings) {
    ShellFixture fixture;
    // A folder where the file should be: the write fails, the command does not.
    std::filesystem::create_directories(fixture.data_dir() / CONFIG_FILE_NAME / "blocked");
    const auto reply = presence_set_config(*fixture.app, "main", {}, hiding("x.exe"));
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["config"]["hiddenApps"], OrderedJson::array({"x.exe"}));
    EXPECT_EQ(fixture.app->state<presence::PresenceState>().config.get().hidden_apps,
              std::vector<std::string>{"x.exe"});
}

}  // namespace
}  // namespace zm::presence
