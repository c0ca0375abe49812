#include <gtest/gtest.h>

#include "base/json_depth.hpp"
#include "remote/commands.hpp"
#include "remote/config_file.hpp"
#include "remote/dispatcher.hpp"
#include "remote/key_names.hpp"
#include "remote/remote_state.hpp"
#include "remote_fixture.hpp"
#include "remote_screen/support/support_state.hpp"
#include "shell/app.hpp"

namespace zm::remote {
namespace {

using platform::InputRecord;
using platform::KeyboardInput;
using platform::MouseInput;
using Batch = std::vector<InputRecord>;

constexpr std::uint32_t ABSOLUTE_MOVE =
    platform::MOUSEEVENTF_MOVE | platform::MOUSEEVENTF_VIRTUALDESK | platform::MOUSEEVENTF_ABSOLUTE;

class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override {
        load_remote_config_at_startup(app());
        (void)remote_set_enabled(app(), "main", true);
    }
    App& app() { return *fx.app; }
    RemoteCommandResult run(const Json& message, const std::string& client = "lan-1") {
        return dispatch_remote_command(app(), client, message);
    }
    OrderedJson answer_of(const Json& message, const std::string& client = "lan-1") {
        auto result = run(message, client);
        EXPECT_TRUE(result) << dump(message) << ": " << (result ? "" : result.error());
        return result ? result->answer : OrderedJson();
    }
    std::vector<Batch> sent() { return fx.sim.input.batches(); }
    void use_virtual() { (void)remote_set_settings(app(), "main", "virtual"); }

    testing::RemoteFixture fx;
};

KeyboardInput key(std::uint16_t vk, std::uint16_t scan, bool down, std::uint64_t extra = 0) {
    return KeyboardInput{vk, scan, down ? 0u : platform::KEYEVENTF_KEYUP, extra};
}
MouseInput mouse(std::uint32_t flags, std::uint64_t extra = 0) {
    return MouseInput{0, 0, 0, flags, extra};
}

TEST_F(Dispatcher, MessagesThatNameNoCommandFailBeforeAnythingRuns) {
    const std::pair<Json, std::string> cases[] = {
        {Json("[1,2]"), "expected_object"},      {Json(R"({"cmd":)"), "bad_json: "},
        {Json::array(), "expected_object"},      {Json(5), "expected_object"},
        {Json::object(), "missing_cmd"},         {Json{{"cmd", 5}, {"t", "mouse_move"}}, "missing_cmd"},
        {Json{{"cmd", nullptr}}, "missing_cmd"}, {Json{{"t", " Warp_Drive "}}, "unknown_cmd: warp_drive"},
        {Json{{"cmd", ""}}, "unknown_cmd: "},
    };
    for (const auto& [message, error] : cases) {
        const auto result = run(message);
        ASSERT_FALSE(result) << dump(message);
        EXPECT_EQ(result.error().substr(0, error.size()), error) << dump(message);
        if (error != "bad_json: ") {
            EXPECT_EQ(result.error(), error) << dump(message);
        }
    }
    EXPECT_TRUE(sent().empty());
}

TEST_F(Dispatcher, EverythingIsRefusedWhilePCRemoteIsOff) {
    (void)remote_set_enabled(app(), "main", false);
    for (const Json& message : {Json("not json"), Json(5), Json{{"cmd", "mouse_move"}, {"dx", 5}}})
        EXPECT_EQ(run(message), RemoteCommandResult(std::unexpected("remote_disabled"))) << dump(message);
    EXPECT_TRUE(sent().empty());
}

TEST_F(Dispatcher, TheNameAndTheArgumentsMayStandWhereClientsPutThem) {
    use_virtual();
    const std::uint64_t tag = VIRTUAL_DEVICE_TAG;
    const Batch move5{MouseInput{5, 0, 0, platform::MOUSEEVENTF_MOVE, tag}};
    const Json messages[] = {
        Json{{"t", " MOUSE_MOVE "}, {"dx", 5}},
        Json{{"cmd", "mouse_move"}, {"data", {{"dx", 5}}}, {"dx", 9}},
        Json{{"cmd", "mouse_move"}, {"data", Json::array()}, {"dx", 5}},
        Json{{"type", "mouse_move"}, {"dx", 5}},
        Json(R"({"cmd":"mouse_move","dx":5})"),
    };
    for (const Json& message : messages) {
        fx.sim.input.clear();
        EXPECT_EQ(dump(answer_of(message)), R"({"ok":true})") << dump(message);
        EXPECT_EQ(sent(), (std::vector<Batch>{move5})) << dump(message);
    }
}

TEST_F(Dispatcher, PointerDeltasRoundHalfAwayFromZeroAndClamp) {
    use_virtual();
    const std::pair<Json, std::pair<std::int32_t, std::int32_t>> cases[] = {
        {Json{{"dx", 2.5}}, {3, 0}},
        {Json{{"dx", -2.5}}, {-3, 0}},
        {Json{{"dx", 1e12}, {"dy", -1e12}}, {2147483647, -2147483648}},
        {Json{{"dx", "7"}, {"dy", 1.49}}, {0, 1}},
    };
    for (const auto& [args, moved] : cases) {
        fx.sim.input.clear();
        Json message = args;
        message["cmd"] = "mouse_move";
        (void)answer_of(message);
        const auto batches = sent();
        ASSERT_EQ(batches.size(), 1u) << dump(args);
        const auto& event = std::get<MouseInput>(batches[0][0]);
        EXPECT_EQ(std::pair(event.dx, event.dy), moved) << dump(args);
    }
}

// The privacy curtain must not take an injected move for the user's own.
TEST_F(Dispatcher, EveryInjectedMoveIsToldToTheCurtain) {
    app().state<remote_screen::support::SupportState>().local_activity.with(
        [](remote_screen::support::LocalActivityRecord& r) { r.tracking = true; });
    EXPECT_EQ(dump(answer_of({{"cmd", "mouse_move"}})), R"({"ok":true})");
    EXPECT_TRUE(sent().empty());
    EXPECT_FALSE(app().state<remote_screen::support::SupportState>().local_activity.get().last_injected_at);
    (void)answer_of({{"cmd", "mouse_move"}, {"dy", 1}});
    EXPECT_TRUE(app().state<remote_screen::support::SupportState>().local_activity.get().last_injected_at);
}

// A virtual desktop left of the primary monitor has a negative origin; positions map onto
// 0..65535 over the whole of it.
TEST_F(Dispatcher, NativeMovesAreAbsoluteOverTheVirtualDesktop) {
    fx.sim.pointer.set_virtual_desktop({-1920, 0, 3840, 1080});
    const std::tuple<platform::Point, std::int32_t, std::int32_t, std::int32_t, std::int32_t> cases[] = {
        {{100, 500}, 10, 0, 34654, 30368},  // round(2030 * 65535 / 3839), round(500 * 65535 / 1079)
        {{-1920, 0}, -5, -5, 0, 0},         // clamped to the top-left corner
        {{1919, 1079}, 100, 100, 65535, 65535},
        {{0, 0}, 0, 1, 32776, 61},
    };
    for (const auto& [at, dx, dy, x, y] : cases) {
        fx.sim.pointer.set_position(at);
        fx.sim.input.clear();
        (void)answer_of({{"cmd", "mouse_move"}, {"dx", dx}, {"dy", dy}});
        EXPECT_EQ(sent(), (std::vector<Batch>{{MouseInput{x, y, 0, ABSOLUTE_MOVE, 0}}}))
            << at.x << "," << at.y;
    }
    // An unreadable pointer still moves, relatively.
    fx.sim.pointer.set_position(std::nullopt);
    fx.sim.input.clear();
    (void)answer_of({{"cmd", "mouse_move"}, {"dx", 4}});
    EXPECT_EQ(sent(), (std::vector<Batch>{{MouseInput{4, 0, 0, platform::MOUSEEVENTF_MOVE, 0}}}));
}

TEST_F(Dispatcher, ClicksAreOneBatchWithTheirModifiers) {
    (void)answer_of({{"cmd", "mouse_click"},
                     {"button", "Right"},
                     {"type", "DOUBLE"},
                     {"modifiers", {"shift", "x", "control"}}});
    EXPECT_EQ(sent(), (std::vector<Batch>{{
                          key(0x10, 0x2A, true),
                          key(0x11, 0x1D, true),
                          mouse(platform::MOUSEEVENTF_RIGHTDOWN),
                          mouse(platform::MOUSEEVENTF_RIGHTUP),
                          mouse(platform::MOUSEEVENTF_RIGHTDOWN),
                          mouse(platform::MOUSEEVENTF_RIGHTUP),
                          key(0x11, 0x1D, false),
                          key(0x10, 0x2A, false),
                      }}));
    fx.sim.input.clear();
    EXPECT_EQ(dump(answer_of({{"cmd", "mouse_click"}, {"button", "back"}})), R"({"ok":true})");
    (void)answer_of({{"cmd", "mouse_click"}, {"type", " double"}});
    EXPECT_EQ(
        sent(),
        (std::vector<Batch>{{mouse(platform::MOUSEEVENTF_LEFTDOWN), mouse(platform::MOUSEEVENTF_LEFTUP)}}));
}

TEST_F(Dispatcher, HeldButtonsBelongToTheirClient) {
    EXPECT_EQ(run({{"cmd", "mouse_down"}, {"button", "x1"}}),
              RemoteCommandResult(std::unexpected("bad_button")));
    EXPECT_TRUE(app().state<remote::RemoteState>().settings.get().held_input.empty());

    const Json down{{"cmd", "mouse_down"}, {"button", "left"}, {"modifiers", {"ctrl"}}};
    const Json up{{"cmd", "mouse_up"}, {"button", "LEFT"}};
    (void)answer_of(down, "lan-1");
    (void)answer_of(down, "lan-1");
    (void)answer_of(up, "lan-2");
    EXPECT_EQ(sent(), (std::vector<Batch>{Batch{key(0x11, 0x1D, true)},
                                          Batch{mouse(platform::MOUSEEVENTF_LEFTDOWN)}}));
    fx.sim.input.clear();
    (void)answer_of(up, "lan-1");
    EXPECT_EQ(sent(), (std::vector<Batch>{Batch{mouse(platform::MOUSEEVENTF_LEFTUP)},
                                          Batch{key(0x11, 0x1D, false)}}));
    fx.sim.input.clear();
    (void)answer_of(up, "lan-1");
    EXPECT_TRUE(sent().empty());
    // The client's entry stays, empty.
    EXPECT_TRUE(app().state<remote::RemoteState>().settings.get().held_input.at("lan-1").empty());
}

TEST_F(Dispatcher, WheelAmountsPassUnchanged) {
    (void)answer_of({{"cmd", "mouse_scroll"}, {"dx", 30}, {"dy", -120}});
    EXPECT_EQ(sent(), (std::vector<Batch>{{MouseInput{0, 0, -120, platform::MOUSEEVENTF_WHEEL, 0},
                                           MouseInput{0, 0, 30, platform::MOUSEEVENTF_HWHEEL, 0}}}));
}

TEST_F(Dispatcher, EditingErasesABoundedNumberOfCharactersFirst) {
    const std::pair<Json, std::size_t> cases[] = {
        {250, 200}, {3.9, 3}, {-4, 0}, {"4", 0}, {Json(), 0}, {0, 0}, {18446744073709551615u, 200},
    };
    for (const auto& [count, erased] : cases) {
        fx.sim.input.clear();
        Json message{{"cmd", "keyboard_edit"}};
        if (!count.is_null()) message["backspaces"] = count;
        EXPECT_EQ(dump(answer_of(message)), R"({"ok":true})");
        const std::size_t records = sent().empty() ? 0 : sent()[0].size();
        EXPECT_EQ(records, 2 * erased) << dump(count);
    }
    fx.sim.input.clear();
    (void)answer_of({{"cmd", "keyboard_edit"}, {"backspaces", 1}, {"text", "é"}});
    ASSERT_EQ(sent().size(), 2u);
    EXPECT_EQ(sent()[0], (Batch{key(0x08, 0x0E, true), key(0x08, 0x0E, false)}));
    EXPECT_EQ(std::get<KeyboardInput>(sent()[1][0]).scan, u'é');
}

TEST_F(Dispatcher, TypingIsCutAtTwoThousandCharacters) {
    (void)answer_of({{"cmd", "keyboard_type"}, {"text", std::string(2500, 'a')}});
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].size(), 2u * 2000);
    fx.sim.input.clear();
    EXPECT_EQ(dump(answer_of({{"cmd", "keyboard_type"}, {"text", ""}})), R"({"ok":true})");
    EXPECT_EQ(dump(answer_of({{"cmd", "keyboard_type"}, {"text", 42}})), R"({"ok":true})");
    EXPECT_TRUE(sent().empty());
}

// Chords that would end the session or the display server are refused, whether named or
// reached through key codes that only together make one.
TEST_F(Dispatcher, KeysAnswerWhetherTheirBatchWasSent) {
    const std::pair<Json, bool> cases[] = {
        {Json{{"cmd", "keyboard_combo"}, {"keys", {"ctrl", "shift", "esc"}}}, true},
        {Json{{"cmd", "keyboard_combo"}, {"keys", {"ctrl", "alt", "delete"}}}, false},
        {Json{{"cmd", "keyboard_combo"}, {"keys", {"control", "option", "del"}}}, false},
        {Json{{"cmd", "keyboard_combo"}, {"keys", {"rctrl", "ralt", "backspace"}}}, false},
        {Json{{"cmd", "keyboard_combo"}, {"keys", Json::array()}}, false},
        {Json{{"cmd", "keyboard_key"}, {"key", "delete"}, {"modifiers", {"ctrl", "alt"}}}, false},
        {Json{{"cmd", "keyboard_key"}, {"key", "c"}, {"modifiers", {"ctrl", "ctrl", "hyper"}}}, true},
        {Json{{"cmd", "keyboard_key"}, {"key", "nokey"}}, false},
    };
    for (const auto& [message, ok] : cases) {
        fx.sim.input.clear();
        EXPECT_EQ(answer_of(message), (OrderedJson{{"ok", ok}})) << dump(message);
        EXPECT_EQ(sent().empty(), !ok) << dump(message);
    }
    EXPECT_TRUE(app().state<remote::RemoteState>().injected_keys.held().empty());
}

TEST_F(Dispatcher, APhoneGetsTheReplyEnvelopeOnlyWhenItAskedForOne) {
    const Json with_id{{"t", "Mouse_Move "}, {"req_id", 7}};
    EXPECT_EQ(reply_text(with_id, handle_remote_message(app(), "lan-1", with_id)),
              R"({"data":{"ok":true},"ok":true,"req_id":7,"t":"reply"})");
    const Json unknown{{"t", "jump"}, {"req_id", "a"}};
    EXPECT_EQ(reply_text(unknown, handle_remote_message(app(), "lan-1", unknown)),
              R"({"error":"unknown_cmd: jump","ok":false,"req_id":"a","t":"reply"})");
    const Json without{{"t", "mouse_move"}};
    EXPECT_FALSE(reply_text(without, handle_remote_message(app(), "lan-1", without)));
}

TEST_F(Dispatcher, AMessageNestedTooDeepIsRefusedBeforeAnythingRuns) {
    // One level for the message itself, the rest in a member it does not need.
    const auto with_pad = [](std::size_t pad_depth) {
        return R"({"t":"mouse_move","dx":1,"req_id":1,"pad":)" + std::string(pad_depth, '[') +
               std::string(pad_depth, ']') + "}";
    };
    // As a phone's message is read, so is one at the deepest a read lets through.
    const Json deepest_allowed = *parse_json(with_pad(MAX_JSON_DEPTH - 1));
    EXPECT_EQ(reply_text(deepest_allowed, handle_remote_message(app(), "lan-1", deepest_allowed)),
              R"({"data":{"ok":true},"ok":true,"req_id":1,"t":"reply"})");
    EXPECT_EQ(sent().size(), 1u);

    // A message given as its text (the web application may send it so) is read here.
    for (const std::size_t pad_depth : {MAX_JSON_DEPTH, std::size_t{400'000}}) {
        SCOPED_TRACE(pad_depth);
        const auto result = handle_remote_message(app(), "cloud", Json(with_pad(pad_depth)));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "bad_json: nested deeper than 64 levels");
    }
    EXPECT_EQ(sent().size(), 1u);
}

TEST_F(Dispatcher, TheWebApplicationRunsCommandsAsTheCloudClient) {
    EXPECT_EQ(remote_exec(app(), "popup-note", Json{{"cmd", "mouse_down"}}),
              CommandReply(std::unexpected("forbidden")));
    EXPECT_EQ(dump(*remote_exec(app(), "main", Json(R"({"cmd":"mouse_down","data":{"button":"middle"}})"))),
              R"({"ok":true})");
    EXPECT_TRUE(app().state<remote::RemoteState>().settings.get().held_input.at("cloud").contains("middle"));
    EXPECT_EQ(remote_exec(app(), "main", Json("{")).error().substr(0, 10), "bad_json: ");
}

}  // namespace
}  // namespace zm::remote
