#include <gtest/gtest.h>

#include <fstream>

#include "desktop/main_window.hpp"
#include "remote/commands.hpp"
#include "remote/config_file.hpp"
#include "remote/held_input.hpp"
#include "remote/injection.hpp"
#include "remote/key_names.hpp"
#include "remote/record_writers.hpp"
#include "remote/remote_state.hpp"
#include "remote/shutdown_timer.hpp"
#include "remote_fixture.hpp"
#include "shell/app.hpp"

namespace zm::remote {
namespace {

namespace fs = std::filesystem;
using platform::InputRecord;
using platform::KeyboardInput;
using platform::MouseInput;
using testing::read_text;
using Batch = std::vector<InputRecord>;

class RemoteCommands : public ::testing::Test {
protected:
    void start() {
        load_remote_config_at_startup(*fx.app);
        set_tray_stop_item(*fx.app, stop_item);
    }
    App& app() { return *fx.app; }
    OrderedJson state() { return *remote_get_state(app(), "main"); }
    Json stored() { return Json::parse(read_text(fx.config_file())); }
    bool tray_enabled() const { return static_cast<sim::SimMenuItem&>(*stop_item).state().enabled; }

    testing::RemoteFixture fx;
    std::shared_ptr<shell::MenuItem> stop_item =
        *fx.sim.tray.create_item({.kind = shell::MenuEntry::Kind::item,
                                  .id = "stop_remote",
                                  .text = "Stop PC Remote",
                                  .enabled = false,
                                  .checked = false});
};

TEST_F(RemoteCommands, AFreshStateIsTheDefaultSnapshot) {
    start();
    const auto fixture =
        OrderedJson::parse(read_text(fs::path(ZM_SOURCE_DIR) / "tests/fixtures/pc-remote.default.json"));
    EXPECT_EQ(dump(state()),
              R"({"enabled":false,"screenEnabled":false,"lanEnabled":false,"sessionActive":false,)"
              R"("inputDevice":"native","virtualDeviceTag":"0x5A4D5243","macros":[],"decks":)" +
                  dump(fixture["decks"]) +
                  R"(,"shortcuts":[],"shutdownTimer":{"active":false,"remaining":0.0,"duration":0},)"
                  R"("lan":null})");
}

TEST_F(RemoteCommands, EveryCommandRefusesOtherWindowsAndChangesNothing) {
    start();
    (void)remote_set_enabled(app(), "main", true);
    const std::string file = read_text(fx.config_file());
    const OrderedJson before = state();
    const std::function<CommandReply(std::string_view)> commands[] = {
        [&](std::string_view w) { return remote_get_state(app(), w); },
        [&](std::string_view w) { return remote_set_enabled(app(), w, false); },
        [&](std::string_view w) { return remote_set_screen(app(), w, true); },
        [&](std::string_view w) { return remote_set_lan(app(), w, true); },
        [&](std::string_view w) { return remote_set_settings(app(), w, "virtual"); },
        [&](std::string_view w) { return remote_session_state(app(), w, true); },
        [&](std::string_view w) { return remote_stop_all(app(), w); },
    };
    for (const auto& command : commands)
        for (std::string_view window : {"popup-note", "support-hud", "Main", ""})
            EXPECT_EQ(command(window), CommandReply(std::unexpected("forbidden"))) << window;
    EXPECT_EQ(read_text(fx.config_file()), file);
    EXPECT_EQ(state(), before);
    EXPECT_TRUE(fx.dom_events().empty());
    EXPECT_TRUE(fx.events("input").empty());
}

TEST_F(RemoteCommands, SwitchesNeedPCRemoteOnAndAreSaved) {
    start();
    EXPECT_EQ(remote_set_screen(app(), "main", true), CommandReply(std::unexpected("remote_disabled")));
    EXPECT_EQ(remote_set_lan(app(), "main", true), CommandReply(std::unexpected("remote_disabled")));
    EXPECT_FALSE(stored()["screenEnabled"] || stored()["lanEnabled"]);
    EXPECT_TRUE(remote_set_screen(app(), "main", false));

    EXPECT_EQ(remote_set_enabled(app(), "main", true)->at("enabled"), true);
    EXPECT_EQ(remote_set_screen(app(), "main", true)->at("screenEnabled"), true);
    const auto lan = remote_set_lan(app(), "main", true);
    EXPECT_EQ(lan->at("lanEnabled"), true);
    EXPECT_EQ(lan->at("lan").at("running"), true);
    EXPECT_EQ(stored()["screenEnabled"], true);
    EXPECT_EQ(stored()["lanEnabled"], true);

    const auto off = remote_set_enabled(app(), "main", false);
    for (const char* key : {"enabled", "screenEnabled", "lanEnabled", "sessionActive"})
        EXPECT_EQ(off->at(key), false) << key;
    for (const char* key : {"enabled", "screenEnabled", "lanEnabled"}) EXPECT_EQ(stored()[key], false) << key;
    EXPECT_TRUE(fx.dom_events().empty());
}

TEST_F(RemoteCommands, ScreenAccessShowsOnlyWhilePCRemoteIsOn) {
    std::ofstream(fx.config_file()) << R"({"screenEnabled":true,"lanEnabled":true})";
    start();
    EXPECT_EQ(state()["screenEnabled"], false);
    EXPECT_EQ(state()["lanEnabled"], true);
    EXPECT_FALSE(screen_usable(app()));
    // The stored switch counts again once PC Remote is on.
    (void)remote_set_enabled(app(), "main", true);
    EXPECT_TRUE(screen_usable(app()));
    EXPECT_TRUE(remote_set_screen(app(), "main", false));
    EXPECT_FALSE(screen_usable(app()));
}

TEST_F(RemoteCommands, InputDeviceIsNormalised) {
    start();
    const std::pair<const char*, CommandReply> cases[] = {
        {" Virtual ", CommandReply(OrderedJson("virtual"))},
        {"usb", std::unexpected("invalid_input_device")},
        {"", std::unexpected("invalid_input_device")},
        {"NATIVE", CommandReply(OrderedJson("native"))},
    };
    for (const auto& [given, expected] : cases) {
        const std::string file = read_text(fx.config_file());
        const auto reply = remote_set_settings(app(), "main", given);
        if (!expected) {
            EXPECT_EQ(reply, expected) << given;
            EXPECT_EQ(read_text(fx.config_file()), file) << given;
            continue;
        }
        EXPECT_EQ(reply->at("inputDevice"), *expected) << given;
        EXPECT_EQ(stored()["inputDevice"], *expected) << given;
    }
}

TEST_F(RemoteCommands, CloudSession) {
    start();
    auto status = [&](std::optional<bool> active) { return remote_session_state(app(), "main", active); };
    EXPECT_EQ(status(std::nullopt)->at("active"), false);
    EXPECT_EQ(status(true), CommandReply(std::unexpected("remote_disabled")));
    EXPECT_FALSE(app().state<remote::RemoteState>().cloud_active);

    (void)remote_set_enabled(app(), "main", true);
    EXPECT_EQ(dump(*status(true)), R"({"active":true,"cloudActive":true,"lanClients":0,"lanRunning":false,)"
                                   R"("enabled":true,"screenEnabled":false,"inputDevice":"native"})");
    EXPECT_EQ(status(std::nullopt)->at("active"), true);
    EXPECT_EQ(state()["sessionActive"], true);

    ASSERT_TRUE(press_client_button(app(), "cloud", "middle", {}));
    EXPECT_EQ(press_client_button(app(), "cloud", "back", {}).error(), "bad_button");
    const auto ended = status(false);
    EXPECT_EQ(ended->at("active"), false);
    EXPECT_EQ(ended->at("cloudActive"), false);
    EXPECT_EQ(fx.sim.input.batches().back(), (Batch{MouseInput{0, 0, 0, platform::MOUSEEVENTF_MIDDLEUP, 0}}));
}

TEST_F(RemoteCommands, EndingTheCloudSessionReleasesItsInputEvenWithoutASession) {
    start();
    (void)remote_set_enabled(app(), "main", true);
    ASSERT_TRUE(press_client_button(app(), "cloud", "left", {"ctrl"}));
    ASSERT_TRUE(press_client_button(app(), "lan-1", "left", {}));
    const auto pressed = fx.sim.input.batches().size();
    EXPECT_TRUE(remote_session_state(app(), "main", false));
    const auto batches = fx.sim.input.batches();
    ASSERT_EQ(batches.size(), pressed + 2);
    EXPECT_EQ(batches[pressed], (Batch{MouseInput{0, 0, 0, platform::MOUSEEVENTF_LEFTUP, 0}}));
    EXPECT_EQ(std::get<KeyboardInput>(batches[pressed + 1].at(0)).virtual_key, 0x11);
    EXPECT_EQ(app().state<remote::RemoteState>().settings.get().held_input.count("lan-1"), 1u);
}

TEST_F(RemoteCommands, ASessionKeepsTheHiddenMainViewInTheForeground) {
    start();
    auto& main = static_cast<sim::SimWindow&>(*app().windows().find("main"));
    main.minimize();
    desktop::refresh_main_window_visibility(app());
    (void)remote_set_enabled(app(), "main", true);
    fx.sim.loop.drain();
    EXPECT_FALSE(main.web_view_active());
    (void)remote_session_state(app(), "main", true);
    fx.sim.loop.drain();
    EXPECT_TRUE(main.web_view_active());
    (void)remote_session_state(app(), "main", false);
    fx.sim.loop.drain();
    EXPECT_FALSE(main.web_view_active());
}

TEST_F(RemoteCommands, TheTrayItemFollowsTheSwitchAndTheSession) {
    start();
    EXPECT_FALSE(tray_enabled());
    (void)remote_set_enabled(app(), "main", true);
    EXPECT_TRUE(tray_enabled());
    (void)remote_session_state(app(), "main", true);
    (void)remote_set_enabled(app(), "main", false);
    EXPECT_FALSE(tray_enabled());
    (void)remote_set_enabled(app(), "main", true);
    (void)remote_stop_all(app(), "main");
    EXPECT_FALSE(tray_enabled());
}

TEST_F(RemoteCommands, HeldInputIsReleasedButtonFirstWhenSwitchedOff) {
    start();
    (void)remote_set_enabled(app(), "main", true);
    (void)remote_set_settings(app(), "main", "virtual");
    ASSERT_TRUE(press_client_button(app(), "cloud", "left", {"ctrl", "shift"}));
    ASSERT_TRUE(press_client_button(app(), "cloud", "left", {"alt"}));  // held already: nothing pressed
    ASSERT_TRUE(press_client_button(app(), "lan-1", "right", {}));
    const std::uint64_t tag = VIRTUAL_DEVICE_TAG;
    const auto key = [tag](std::uint16_t vk, std::uint16_t scan, bool down) {
        return KeyboardInput{vk, scan, down ? 0u : platform::KEYEVENTF_KEYUP, tag};
    };
    EXPECT_EQ(fx.sim.input.batches(), (std::vector<Batch>{
                                          {key(0x11, 0x1D, true), key(0x10, 0x2A, true)},
                                          {MouseInput{0, 0, 0, platform::MOUSEEVENTF_LEFTDOWN, tag}},
                                          {MouseInput{0, 0, 0, platform::MOUSEEVENTF_RIGHTDOWN, tag}},
                                      }));
    fx.sim.input.clear();

    (void)remote_set_enabled(app(), "main", false);
    const auto released = fx.sim.input.batches();
    const Batch left_up{MouseInput{0, 0, 0, platform::MOUSEEVENTF_LEFTUP, tag}};
    const auto left = std::ranges::find(released, left_up);
    ASSERT_NE(left, released.end());
    ASSERT_NE(left + 1, released.end());
    EXPECT_EQ(*(left + 1), (Batch{key(0x10, 0x2A, false), key(0x11, 0x1D, false)}));
    EXPECT_EQ(std::ranges::count(released, Batch{MouseInput{0, 0, 0, platform::MOUSEEVENTF_RIGHTUP, tag}}),
              1);
    EXPECT_EQ(released.size(), 3u);
    EXPECT_TRUE(app().state<remote::RemoteState>().settings.get().held_input.empty());
    EXPECT_TRUE(app().state<remote::RemoteState>().injected_keys.held().empty());
}

// Switching off releases what is held; a press arriving after that would stay down for good.
TEST_F(RemoteCommands, NoButtonIsHeldOncePCRemoteIsOff) {
    start();
    const auto refused_while_off = press_client_button(app(), "cloud", "left", {"ctrl"});
    ASSERT_FALSE(refused_while_off);
    EXPECT_EQ(refused_while_off.error(), "remote_disabled");
    (void)remote_set_enabled(app(), "main", true);
    ASSERT_TRUE(press_client_button(app(), "cloud", "left", {}));
    (void)remote_set_enabled(app(), "main", false);
    fx.sim.input.clear();
    const auto refused_after = press_client_button(app(), "cloud", "right", {});
    ASSERT_FALSE(refused_after);
    EXPECT_EQ(refused_after.error(), "remote_disabled");
    EXPECT_TRUE(fx.sim.input.batches().empty());
    EXPECT_TRUE(app().state<remote::RemoteState>().settings.get().held_input.empty());
}

TEST_F(RemoteCommands, AButtonsModifiersAreReadAsAModifierList) {
    start();
    (void)remote_set_enabled(app(), "main", true);
    // Aliases fold to their key; unknown names and keys that are no modifier press nothing.
    ASSERT_TRUE(press_client_button(app(), "cloud", "left",
                                    {" Control ", "nokey", "a", "backspace", "SHIFT", "ctrl"}));
    const auto key = [](std::uint16_t vk, std::uint16_t scan) { return KeyboardInput{vk, scan, 0, 0}; };
    EXPECT_EQ(fx.sim.input.batches(), (std::vector<Batch>{
                                          {key(0x11, 0x1D), key(0x10, 0x2A)},
                                          {MouseInput{0, 0, 0, platform::MOUSEEVENTF_LEFTDOWN, 0}},
                                      }));
    EXPECT_EQ(app().state<remote::RemoteState>().settings.get().held_input.at("cloud").at("left"),
              (std::vector<std::string>{"ctrl", "shift"}));
}

TEST_F(RemoteCommands, AButtonWhoseModifiersTheGuardRefusesIsNeitherPressedNorHeld) {
    start();
    (void)remote_set_enabled(app(), "main", true);
    Injector injector = injector_for(app());
    injector.send_key_by_name("backspace", true, false);
    fx.sim.input.clear();
    ASSERT_TRUE(press_client_button(app(), "cloud", "left", {"ctrl", "alt"}));
    EXPECT_TRUE(fx.sim.input.batches().empty());
    EXPECT_FALSE(app().state<remote::RemoteState>().settings.get().held_input["cloud"].contains("left"));
    release_client_input(app(), "cloud");
    EXPECT_TRUE(fx.sim.input.batches().empty());

    // Once Backspace is up the same press goes through and is remembered.
    injector.send_key_by_name("backspace", false, false);
    fx.sim.input.clear();
    ASSERT_TRUE(press_client_button(app(), "cloud", "left", {"ctrl", "alt"}));
    EXPECT_EQ(fx.sim.input.batches().size(), 2u);
    EXPECT_TRUE(app().state<remote::RemoteState>().settings.get().held_input["cloud"].contains("left"));
}

TEST_F(RemoteCommands, TheKillChordEndsTheSessionAndTellsTheMainWindow) {
    start();
    (void)remote_set_enabled(app(), "main", true);
    (void)remote_set_lan(app(), "main", true);
    (void)remote_session_state(app(), "main", true);
    fx.sim.keys.set_held({0x11, 0x12, 0x08});
    ASSERT_TRUE(fx.eventually([&] { return fx.dom_events().size() == 2; }));
    EXPECT_EQ(fx.dom_events(), (std::vector<std::string>{"zm-remote-state", "zm-remote-killed"}));
    EXPECT_EQ(fx.events("eval")[1]["script"], "window.dispatchEvent(new CustomEvent('zm-remote-killed'))");
    const Json detail = testing::RemoteFixture::event_detail(fx.events("eval")[0]);
    EXPECT_EQ(detail["enabled"], false);
    EXPECT_EQ(detail["sessionActive"], false);
    EXPECT_EQ(stored()["enabled"], false);
    EXPECT_EQ(stored()["lanEnabled"], false);
    EXPECT_EQ(state()["sessionActive"], false);
    EXPECT_FALSE(app().state<remote::RemoteState>().cloud_active);
    EXPECT_FALSE(tray_enabled());
}

TEST_F(RemoteCommands, OnlyALiveSessionWatchesTheKillChord) {
    start();
    (void)remote_set_enabled(app(), "main", true);
    (void)remote_session_state(app(), "main", true);
    (void)remote_session_state(app(), "main", false);
    fx.sim.keys.set_held({0x11, 0x12, 0x08});
    std::this_thread::sleep_for(4 * KILL_CHORD_POLL);
    EXPECT_TRUE(fx.dom_events().empty());
    EXPECT_EQ(stored()["enabled"], true);
}

TEST_F(RemoteCommands, StopAllSwitchesOffWithoutTheKilledEvent) {
    start();
    (void)remote_set_enabled(app(), "main", true);
    (void)remote_set_screen(app(), "main", true);
    (void)remote_session_state(app(), "main", true);
    const auto reply = remote_stop_all(app(), "main");
    EXPECT_EQ(reply->at("enabled"), false);
    EXPECT_EQ(reply->at("sessionActive"), false);
    EXPECT_EQ(stored()["enabled"], false);
    EXPECT_EQ(stored()["screenEnabled"], false);
    EXPECT_EQ(fx.dom_events(), std::vector<std::string>{"zm-remote-state"});
}

TEST_F(RemoteCommands, AnOverdueTimerIsDroppedFromTheSnapshotAfterTwoMinutes) {
    start();
    const double now = now_epoch_seconds(app().clock());
    auto store_timer = [&](double overdue) {
        app().state<remote::RemoteState>().settings.with([&](RemoteSettings& s) {
            s.config.shutdown_timer = ShutdownTimer{now - overdue, 60, now - overdue - 60};
        });
    };
    store_timer(120);
    EXPECT_EQ(dump(state()["shutdownTimer"]), R"({"active":true,"remaining":0.0,"duration":60})");
    store_timer(121);
    EXPECT_EQ(dump(state()["shutdownTimer"]), R"({"active":false,"remaining":0.0,"duration":0})");
    EXPECT_EQ(stored()["shutdownTimer"], nullptr);
    EXPECT_FALSE(app().state<remote::RemoteState>().settings.get().config.shutdown_timer);
}

TEST(RemoteWithoutDataFolder, NothingIsEverWritten) {
    testing::RemoteFixture fx(false);
    load_remote_config_at_startup(*fx.app);
    EXPECT_TRUE(remote_set_enabled(*fx.app, "main", true));
    EXPECT_TRUE(remote_stop_all(*fx.app, "main"));
    EXPECT_TRUE(fs::is_empty(fx.folder.path()));
}

}  // namespace
}  // namespace zm::remote
