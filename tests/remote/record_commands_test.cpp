#include <gtest/gtest.h>

#include "remote/commands.hpp"
#include "remote/config_file.hpp"
#include "remote/dispatcher.hpp"
#include "remote/lan_broadcast.hpp"
#include "remote/remote_state.hpp"
#include "remote_fixture.hpp"
#include "shell/app.hpp"

namespace zm::remote {
namespace {

using testing::read_text;

class RecordCommands : public ::testing::Test {
protected:
    void SetUp() override {
        load_remote_config_at_startup(app());
        (void)remote_set_enabled(app(), "main", true);
        set_lan_sender(app().state<remote::RemoteState>(),
                       [this](const std::string& text) { pushes.push_back(Json::parse(text)); });
    }
    App& app() { return *fx.app; }
    // The answer, after the main window was told of a change when there was one.
    Json send(const std::string& cmd, Json args = Json::object()) {
        args["cmd"] = cmd;
        auto answer = handle_remote_message(app(), "lan-1", args);
        EXPECT_TRUE(answer) << cmd << ": " << (answer ? "" : answer.error());
        return answer ? Json::parse(dump(*answer)) : Json();
    }
    Json stored() { return Json::parse(read_text(fx.config_file())); }
    std::size_t state_events() {
        std::size_t n = 0;
        for (const std::string& name : fx.dom_events()) n += name == "zm-remote-state";
        return n;
    }
    static Json macro(const std::string& id, const std::string& name = "m") {
        return {{"id", id}, {"name", name}, {"steps", {{{"type", "key"}, {"key", "a"}}}}};
    }

    testing::RemoteFixture fx;
    std::vector<Json> pushes;
};

TEST_F(RecordCommands, ASavedMacroIsCleanedStoredPushedAndShown) {
    const Json sent{{"macro",
                     {{"name", "  Copy all  "},
                      {"steps",
                       {{{"type", " KEY "}, {"key", "Control"}},
                        {{"type", "combo"}, {"keys", {"ctrl", "alt", "delete"}}},
                        {{"type", "delay"}, {"ms", 2.5}},
                        {{"type", "text"}, {"text", " hi "}}}}}}};
    const Json answer = send("macros_save", sent);
    ASSERT_EQ(answer["ok"], true);
    const Json& saved = answer["macros"][0];
    EXPECT_EQ(saved["name"], "Copy all");
    EXPECT_EQ(saved["steps"], Json::parse(R"([{"type":"key","key":"ctrl"},{"type":"delay","ms":3},)"
                                          R"({"type":"text","text":" hi "}])"));
    EXPECT_EQ(saved["id"].get<std::string>().size(), 12u);
    EXPECT_EQ(stored()["macros"], answer["macros"]);
    EXPECT_EQ(pushes, (std::vector<Json>{{{"macros", answer["macros"]}, {"t", "macros_update"}}}));
    EXPECT_EQ(state_events(), 1u);
    const auto shown = testing::RemoteFixture::event_detail(fx.events("eval").back());
    EXPECT_EQ(shown["macros"], answer["macros"]);
    // The record's fields keep their declared order on the wire.
    const std::string text = dump(*handle_remote_message(app(), "lan-1", Json{{"cmd", "macros_get"}}));
    EXPECT_NE(text.find(R"({"id":")"), std::string::npos) << text;
}

TEST_F(RecordCommands, RefusedRecordsChangeNothing) {
    const std::tuple<std::string, Json, std::string> cases[] = {
        {"macros_save",
         {{"macro", {{"name", "x"}, {"steps", Json::array()}}}},
         "Macro needs a name and at least one valid step."},
        {"macros_save", {{"name", "x"}}, "Macro needs a name and at least one valid step."},
        {"decks_save", {{"deck", 5}}, "Deck needs a name and at least one valid action."},
        {"shortcuts_save", {{"shortcut", {{"target", "   "}}}}, "A shortcut needs something to launch."},
        {"macros_delete", {{"id", "  "}}, "Missing macro id."},
        {"decks_delete", Json::object(), "Missing deck id."},
        {"shortcuts_delete", {{"id", 3}}, "Missing shortcut id."},
    };
    const std::string file = read_text(fx.config_file());
    for (const auto& [cmd, args, message] : cases)
        EXPECT_EQ(send(cmd, args), (Json{{"message", message}, {"ok", false}})) << cmd << dump(args);
    EXPECT_EQ(read_text(fx.config_file()), file);
    EXPECT_TRUE(pushes.empty());
    EXPECT_EQ(state_events(), 0u);
}

TEST_F(RecordCommands, AFullListTakesNoNewRecordButStillReplacesByIdInPlace) {
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(send("macros_save", {{"macro", macro("m" + std::to_string(i))}})["ok"], true);
    pushes.clear();
    EXPECT_EQ(send("macros_save", {{"macro", macro("new")}}),
              (Json{{"message", "Macro limit reached (60)."}, {"ok", false}}));
    EXPECT_TRUE(pushes.empty());
    const Json replaced = send("macros_save", {{"macro", macro("m7", "seventh")}});
    ASSERT_EQ(replaced["macros"].size(), 60u);
    EXPECT_EQ(replaced["macros"][7]["name"], "seventh");
    EXPECT_EQ(stored()["macros"][7]["name"], "seventh");

    // Decks start with the three built-in ones.
    for (int i = 0; i < 21; ++i)
        ASSERT_EQ(send("decks_save", {{"name", "d"}, {"actions", {{{"label", "go"}, {"code", "U"}}}}})["ok"],
                  true);
    EXPECT_EQ(send("decks_save", {{"name", "d"}, {"actions", {{{"label", "go"}, {"code", "U"}}}}}),
              (Json{{"message", "Deck limit reached (24)."}, {"ok", false}}));
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(send("shortcuts_save", {{"shortcut", {{"target", "/usr/bin/true"}}}})["ok"], true);
    EXPECT_EQ(send("shortcuts_save", {{"target", "x"}}),
              (Json{{"message", "Shortcut limit reached (40)."}, {"ok", false}}));
}

TEST_F(RecordCommands, DeletingRemovesEveryRecordOfTheIdAndAlwaysTells) {
    app().state<remote::RemoteState>().settings.with([](RemoteSettings& s) {
        s.config.shortcuts = {
            {"s1", "one", "/bin/a", ""}, {"s2", "two", "/bin/b", ""}, {"s1", "again", "/bin/c", ""}};
    });
    const Json left = send("shortcuts_delete", {{"id", " s1 "}});
    EXPECT_EQ(left["shortcuts"], Json::parse(R"([{"id":"s2","name":"two","target":"/bin/b","args":""}])"));
    EXPECT_EQ(stored()["shortcuts"], left["shortcuts"]);
    const Json same = send("shortcuts_delete", {{"id", "gone"}});
    EXPECT_EQ(same["shortcuts"], left["shortcuts"]);
    EXPECT_EQ(pushes.size(), 2u);
    EXPECT_EQ(pushes.back()["t"], "shortcuts_update");
    EXPECT_EQ(state_events(), 2u);
}

TEST_F(RecordCommands, GetsChangeNothingAndTellNobody) {
    EXPECT_EQ(send("decks_get")["decks"].size(), 3u);
    EXPECT_EQ(send("macros_get"), (Json{{"macros", Json::array()}, {"ok", true}}));
    EXPECT_EQ(send("shortcuts_get"), (Json{{"ok", true}, {"shortcuts", Json::array()}}));
    EXPECT_TRUE(pushes.empty());
    EXPECT_EQ(state_events(), 0u);
}

TEST_F(RecordCommands, TheInputDeviceModeIsSetFromTheWire) {
    const Json virtual_mode{{"input_device", "virtual"}, {"ok", true}, {"virtual_device_tag", "0x5A4D5243"}};
    EXPECT_EQ(send("settings_set", {{"input_device", " Virtual "}}), virtual_mode);
    EXPECT_EQ(stored()["inputDevice"], "virtual");
    EXPECT_EQ(send("settings_set", {{"input_device", "virtual"}}), virtual_mode);
    EXPECT_EQ(state_events(), 2u);
    EXPECT_EQ(
        pushes.back(),
        (Json{{"input_device", "virtual"}, {"t", "settings_update"}, {"virtual_device_tag", "0x5A4D5243"}}));
    pushes.clear();
    EXPECT_EQ(send("settings_set", {{"input_device", "usb"}}),
              (Json{{"message", "Unknown input device mode."}, {"ok", false}}));
    EXPECT_TRUE(pushes.empty());
    EXPECT_EQ(state_events(), 2u);
}

// A stored macro wins over a deck button with the same id.
TEST_F(RecordCommands, RunningByIdPrefersTheMacro) {
    (void)send("decks_save", {{"name", "d"}, {"actions", {{{"id", "go"}, {"label", "Go"}, {"code", "U"}}}}});
    (void)send("macros_save", {{"macro", macro("go")}});
    EXPECT_EQ(send("macro_run", {{"id", "go"}, {"directions", "ARROWS"}}), (Json{{"ok", true}}));
    ASSERT_TRUE(fx.eventually([&] { return !app().state<remote::RemoteState>().runs->running(); }));
    ASSERT_EQ(fx.sim.input.batches().size(), 1u);
    EXPECT_EQ(std::get<platform::KeyboardInput>(fx.sim.input.batches()[0][0]).virtual_key, 0x41);

    (void)send("macros_delete", {{"id", "go"}});
    fx.sim.input.clear();
    EXPECT_EQ(send("macro_run", {{"id", "go"}, {"directions", "ARROWS"}}), (Json{{"ok", true}}));
    ASSERT_TRUE(fx.eventually([&] { return !app().state<remote::RemoteState>().runs->running(); }));
    ASSERT_EQ(fx.sim.input.batches().size(), 2u);
    EXPECT_EQ(std::get<platform::KeyboardInput>(fx.sim.input.batches()[0][0]).virtual_key, 0x26);  // up
}

TEST_F(RecordCommands, NoPushGoesAnywhereWithoutTheLanServer) {
    set_lan_sender(app().state<remote::RemoteState>(), {});
    EXPECT_EQ(send("macros_save", {{"macro", macro("a")}})["ok"], true);
    EXPECT_TRUE(pushes.empty());
}

}  // namespace
}  // namespace zm::remote
