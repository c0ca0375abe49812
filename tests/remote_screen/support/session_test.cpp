#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <sstream>
#include <utility>

#include "base/json.hpp"
#include "remote_screen/records.hpp"
#include "remote_screen/screen_capture_state.hpp"
#include "remote_screen/support/commands.hpp"
#include "remote_screen/support/hud_window.hpp"
#include "remote_screen/support/session.hpp"
#include "remote_screen/support/support_state.hpp"
#include "remote_screen/viewer_input.hpp"
#include "shell/app.hpp"
#include "sim/test_app.hpp"

namespace zm::remote_screen::support {
namespace {

using namespace std::chrono_literals;
using platform::InputRecord;
using platform::KeyboardInput;
using platform::MouseInput;
using platform::Point;

constexpr std::uint16_t VK_CONTROL = 0x11, VK_MENU = 0x12, VK_BACK = 0x08;
constexpr std::uint32_t ABS_MOVE = 0xC001;

// The session on the simulated desktop (one 1920 x 1080 monitor at 0,0 unless a test says
// otherwise), every effect captured as output lines. The watchdog is not started on a thread:
// tests run its rounds themselves, at the times they choose.
class Sessions : public testing::Test {
protected:
    Sessions() {
        sim.desktop.screen.set_monitors({{0, 0, 1920, 1080, true}});
        sim.desktop.pointer.set_virtual_desktop({0, 0, 1920, 1080});
        sim.app->state<SupportState>().start_thread =
            [this](std::function<void()>) -> std::expected<void, std::string> {
            ++watchdogs;
            return {};
        };
    }
    ~Sessions() override { end_support_session(*sim.app, false); }

    App& app() { return *sim.app; }
    shell::Outcome call(std::string command, Json args = Json::object(), std::string window = "main") {
        return sim.call_now(std::move(command), std::move(args), std::move(window));
    }
    static std::string json_of(const shell::Outcome& outcome) {
        if (!outcome) return "<" + outcome.error() + ">";
        const auto* json = std::get_if<OrderedJson>(&*outcome);
        return json ? dump(*json) : "<bytes>";
    }
    // The output lines written since the last call, parsed.
    std::vector<Json> take_lines() {
        std::vector<Json> lines;
        std::istringstream in(stream.str());
        stream.str("");
        for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
        return lines;
    }
    // What reached a window: its evaluated scripts and window operations, in order.
    std::vector<std::string> effects_on(const std::string& window) {
        std::vector<std::string> out;
        for (const Json& line : take_lines()) {
            if (line.value("window", "") != window) continue;
            if (line["ev"] == "eval") out.push_back(line["script"]);
            if (line["ev"] == "window")
                out.push_back(
                    line["op"].get<std::string>() +
                    (line.contains("value") && line["op"] != "create" ? ":" + line["value"].dump() : ""));
        }
        return out;
    }
    // Only the scripts evaluated in a window.
    std::vector<std::string> scripts_in(const std::string& window) {
        std::vector<std::string> out;
        for (const Json& line : take_lines())
            if (line["ev"] == "eval" && line["window"] == window) out.push_back(line["script"]);
        return out;
    }
    std::vector<std::vector<InputRecord>> input() {
        auto batches = sim.desktop.input.batches();
        sim.desktop.input.clear();
        return batches;
    }
    void start(std::string name = "Dana") {
        ASSERT_TRUE(start_support_session(app(), name)) << "start";
        (void)take_lines();
    }
    void arm() {
        ASSERT_TRUE(apply_hud_action(app(), "arm"));
        (void)take_lines();
    }
    void send(const Json& packet) {
        auto read = remote_screen::read_input_packet(packet);
        ASSERT_TRUE(read) << read.error();
        ASSERT_TRUE(support_input(app(), "main", *read));
    }
    void move(double x, double y) { send({{"t", "move"}, {"x", x}, {"y", y}}); }

    std::ostringstream stream;
    sim::Output output{stream};
    sim::TestApp sim{nullptr, {}, &output};
    int watchdogs = 0;
};

const std::string INACTIVE =
    R"({"active":false,"helperName":"","armed":false,"clipAllowed":false,"localPause":false,"selectedMonitor":0,)"
    R"("monitors":[],"supportsText":false,"supportsScreenSwitch":false})";
const std::string MONITORS =
    R"j([{"index":0,"name":"Display 1 (Primary)","x":0,"y":0,"width":1920,"height":1080,"primary":true}])j";

std::string hud_json(const std::string& name, bool armed, bool clip, bool pause) {
    return R"({"active":true,"helperName":")" + name + R"(","armed":)" + (armed ? "true" : "false") +
           R"(,"clipAllowed":)" + (clip ? "true" : "false") + R"(,"localPause":)" +
           (pause ? "true" : "false") + R"(,"selectedMonitor":0,"monitors":)" + MONITORS +
           R"(,"supportsText":true,"supportsScreenSwitch":true})";
}
std::string hud_push(const std::string& state) {
    return "window.__setHudState&&window.__setHudState(" + state + ")";
}
std::string main_push(const std::string& state) {
    return "window.dispatchEvent(new CustomEvent('zm-support-hud-state',{detail:" + state + "}))";
}
const std::string KILLED = "window.dispatchEvent(new CustomEvent('zm-support-killed'))";

TEST(HelperName, IsCleanedAndCut) {
    const struct {
        std::string given;
        std::string shown;
    } cases[] = {
        {"Dana", "Dana"},
        {"", "Friend"},
        {"\x01\x1f\x7f\u0085\u009f", "Friend"},
        {"   ", "   "},
        {std::string(60, 'a'), std::string(48, 'a')},
        {"D\ta\nn\ra", "Dana"},
        // Characters that reorder or hide what the user reads.
        {"Evil\u202Egpj.exe", "Evilgpj.exe"},
        {"\u200B\u200C\u200D\u200E\u200F\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069", "Friend"},
        {"A\u200Bdmin", "Admin"},
        // 48 counts what is kept, and counts characters, not bytes.
        {"\u200B" + std::string(50, 'b'), std::string(48, 'b')},
        {std::string(49, '\x01') + "Zoë", "Zoë"},
        {"\u00e9\u00e9\u00e9", "\u00e9\u00e9\u00e9"},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_helper_name(c.given), c.shown) << c.given;
    const std::string emoji(48, 'x');
    EXPECT_EQ(clean_helper_name("\U0001F600" + emoji), "\U0001F600" + std::string(47, 'x'));
}

TEST(HudGeometry, ByScaleOnTheMonitor) {
    const remote_screen::MonitorInfo full_hd{
        .left = 0, .top = 0, .width = 1920, .height = 1080, .primary = true};
    const remote_screen::MonitorInfo left_of{.left = -1920, .top = 0, .width = 1920, .height = 1080};
    const struct {
        remote_screen::MonitorInfo monitor;
        double scale;
        HudGeometry expected;
    } cases[] = {
        {full_hd, 1.0, {758, 16, 404, 118}},
        {full_hd, 1.25, {707, 20, 505, 148}},
        {full_hd, 1.5, {657, 24, 606, 177}},
        {full_hd, 2.0, {556, 32, 808, 236}},
        {full_hd, 8.0, {-656, 128, 3232, 944}},
        // Out of range: taken as 1.
        {full_hd, 0.25, {758, 16, 404, 118}},
        {full_hd, 0.1, {758, 16, 404, 118}},
        {full_hd, 9.0, {758, 16, 404, 118}},
        {full_hd, -1.0, {758, 16, 404, 118}},
        {full_hd, std::nan(""), {758, 16, 404, 118}},
        {full_hd, std::numeric_limits<double>::infinity(), {758, 16, 404, 118}},
        {full_hd, 0.26, {907, 4, 105, 31}},
        {left_of, 1.0, {-1920 + 758, 16, 404, 118}},
        {{.left = 100, .top = 50, .width = 301, .height = 10}, 1.0, {100 + (301 - 404) / 2, 66, 404, 118}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hud_window_geometry(c.monitor, c.scale), c.expected) << c.scale << " at " << c.monitor.left;
}

TEST_F(Sessions, StartOpensTheHudAndPushesTheStateToItAndToTheMainWindow) {
    (void)call("support_monitors");  // the main window exists, as it does when its page calls
    (void)take_lines();
    const auto reply = call("support_start", {{"helperName", "\x07\x08"}});
    EXPECT_EQ(json_of(reply), hud_json("Friend", false, false, false));
    EXPECT_TRUE(app().state<SupportState>().active);
    EXPECT_EQ(watchdogs, 1);
    const auto lines = take_lines();
    const auto create =
        std::ranges::find_if(lines, [](const Json& l) { return l.value("op", "") == "create"; });
    ASSERT_NE(create, lines.end());
    EXPECT_EQ((*create)["window"], "support-hud");
    EXPECT_EQ(
        (*create)["value"],
        Json::parse(
            R"({"url":"hud.html","local":true,"title":"Zolmar Support","visible":false,"dark_theme":true,)"
            R"("inner_size":[404.0,118.0],"background":[18,11,16,255],"position":[758,16],)"
            R"("flags":["fixed_size","no_decorations","always_on_top","skip_taskbar","no_focus","utility"]})"));
    std::vector<std::string> hud, main;
    for (const Json& l : lines) {
        if (l["ev"] == "eval" && l["window"] == "support-hud") hud.push_back(l["script"]);
        if (l["ev"] == "eval" && l["window"] == "main") main.push_back(l["script"]);
        if (l["ev"] == "window" && l["window"] == "support-hud" && l["op"] != "create")
            hud.push_back(l["op"].get<std::string>() + ":" + l["value"].dump());
    }
    EXPECT_EQ(hud, (std::vector<std::string>{"size:[404,118]", "position:[758,16]",
                                             hud_push(hud_json("Friend", false, false, false))}));
    EXPECT_EQ(main, (std::vector<std::string>{main_push(hud_json("Friend", false, false, false))}));
}

TEST_F(Sessions, TheHudShowsOnceItsPageHasLoadedAndOnlyDuringASession) {
    start("Ola");
    auto hud = std::dynamic_pointer_cast<sim::SimWindow>(app().windows().find("support-hud"));
    ASSERT_TRUE(hud);
    EXPECT_FALSE(hud->is_visible());
    hud->finish_load("zolmar-app://localhost/hud.html");
    EXPECT_EQ(effects_on("support-hud"),
              (std::vector<std::string>{hud_push(hud_json("Ola", false, false, false)), "show_no_focus"}));
    // The page's own call for the state shows it too; from the main window it is refused.
    EXPECT_EQ(json_of(call("support_hud_state", Json::object(), "support-hud")),
              hud_json("Ola", false, false, false));
    EXPECT_EQ(effects_on("support-hud"), (std::vector<std::string>{"show_no_focus"}));

    clear_support_session(app());
    hud->finish_load("zolmar-app://localhost/hud.html");
    EXPECT_EQ(json_of(call("support_hud_state", Json::object(), "support-hud")), INACTIVE);
    EXPECT_EQ(effects_on("support-hud"), std::vector<std::string>{});
}

TEST_F(Sessions, EachCommandRefusesTheOtherWindows) {
    start();
    const std::string hud(HUD_WINDOW);
    EXPECT_EQ(support_start(app(), hud, "x").error(), "forbidden");
    EXPECT_EQ(support_monitors(app(), hud).error(), "forbidden");
    EXPECT_EQ(support_set_monitor(app(), hud, 0).error(), "forbidden");
    EXPECT_EQ(support_input(app(), hud, {.t = "releaseAll"}).error(), "forbidden");
    EXPECT_EQ(support_clipboard(app(), hud, "x").error(), "forbidden");
    EXPECT_EQ(support_screen_frame(app(), hud, {}).error(), "forbidden");
    EXPECT_EQ(support_stop(app(), hud).error(), "forbidden");
    EXPECT_EQ(support_hud_state(app(), "main").error(), "forbidden");
    EXPECT_EQ(support_hud_action(app(), "main", "stop").error(), "forbidden");
    EXPECT_EQ(support_hud_action(app(), "popup-note", "arm").error(), "forbidden");
    EXPECT_TRUE(app().state<SupportState>().active);
    EXPECT_FALSE(app().state<SupportState>().armed);
    // The permission table keeps them out before the bodies run.
    EXPECT_EQ(call("support_hud_action", {{"action", "stop"}}).error(),
              "Command support_hud_action not allowed by ACL");
    EXPECT_EQ(call("support_stop", Json::object(), hud).error(), "Command support_stop not allowed by ACL");
    EXPECT_EQ(call("support_clipboard", {{"text", "x"}}, hud).error(),
              "Command support_clipboard not allowed by ACL");
    EXPECT_TRUE(app().state<SupportState>().active);
}

TEST_F(Sessions, ErrorsOfTheSessionCommands) {
    EXPECT_EQ(call("support_set_monitor", {{"index", 0u}}).error(), "no_session");
    const auto off =
        call("support_screen_frame",
             {{"monitorIndex", 300u}, {"maxWidth", 1280u}, {"quality", "fast"}, {"force", true}});
    ASSERT_TRUE(off);
    Bytes header(16, 0);
    header[0] = 3;
    header[1] = 255;
    EXPECT_EQ(std::get<Bytes>(*off), header);
    EXPECT_EQ(call("support_hud_action", {{"action", "dance"}}, "support-hud").error(), "bad_action");
    EXPECT_EQ(call("support_hud_action", {{"action", "Arm"}}, "support-hud").error(), "bad_action");

    sim.desktop.screen.set_monitors({{0, 0, 1920, 1080, true}, {1920, 0, 1280, 1024, false}});
    start();
    EXPECT_EQ(call("support_set_monitor", {{"index", 2u}}).error(), "bad_monitor");
    EXPECT_EQ(json_of(call("support_set_monitor", {{"index", 1u}})).find(R"("selectedMonitor":1)") !=
                  std::string::npos,
              true);
    EXPECT_EQ(call("support_hud_action", {{"action", "dance"}}, "support-hud").error(), "bad_action");
    EXPECT_FALSE(app().state<SupportState>().armed);
}

TEST_F(Sessions, InputWaitsForArmingThenMovesThePointer) {
    start();
    move(0.5, 0.5);
    send({{"t", "key"}, {"code", "KeyA"}, {"down", true}});
    send({{"t", "text"}, {"text", "hi"}});
    EXPECT_TRUE(input().empty());
    EXPECT_EQ(sim.desktop.pointer.position(), (Point{960, 540}));

    arm();
    move(0.25, 0.75);
    EXPECT_EQ(input(), (std::vector<std::vector<InputRecord>>{{MouseInput{16392, 49136, 0, ABS_MOVE, 0}}}));
    EXPECT_EQ(sim.desktop.pointer.position(), (Point{480, 809}));
    // "pause" withdraws control again.
    ASSERT_TRUE(apply_hud_action(app(), "pause"));
    move(0.5, 0.5);
    EXPECT_TRUE(input().empty());
}

TEST_F(Sessions, TheTokenBucketLetsABurstOf120ThenNinetyASecond) {
    start();
    arm();
    for (int i = 0; i < 200; ++i) move(0.5, 0.5);
    EXPECT_EQ(input().size(), 120u);
    sim.desktop.clock.advance(1s);
    for (int i = 0; i < 200; ++i) move(0.5, 0.5);
    EXPECT_EQ(input().size(), 90u);
    // Every kind of packet spends a token, also the ones that then send nothing.
    sim.desktop.clock.advance(100ms);  // 9 tokens
    for (int i = 0; i < 5; ++i) send({{"t", "key"}, {"code", "NoSuchKey"}, {"down", true}});
    for (int i = 0; i < 5; ++i) move(0.5, 0.5);
    EXPECT_EQ(input().size(), 4u);
}

TEST_F(Sessions, MovingTheLocalMouseMoreThan12PixelsPausesTheHelper) {
    start();
    arm();
    move(0.5, 0.5);  // the helper's pointer at 960, 540
    send({{"t", "down"}, {"x", 0.5}, {"y", 0.5}, {"b", 0}});
    send({{"t", "key"}, {"code", "ShiftLeft"}, {"down", true}});
    (void)input();
    (void)take_lines();

    // 12 px on both axes is the helper's own jitter.
    sim.desktop.pointer.set_position(Point{972, 528});
    move(0.5, 0.5);
    EXPECT_EQ(input().size(), 1u);
    EXPECT_EQ(scripts_in("support-hud"), std::vector<std::string>{});

    sim.desktop.pointer.set_position(Point{960 + 13, 540});
    move(0.5, 0.5);
    // Dropped, and what the helper held is let go.
    EXPECT_EQ(input(),
              (std::vector<std::vector<InputRecord>>{{KeyboardInput{0xA0, 0, 0x2, 0}},
                                                     {MouseInput{32785, 32798, 0, ABS_MOVE | 0x4, 0}}}));
    const std::string paused = hud_json("Dana", true, false, true);
    EXPECT_EQ(effects_on("support-hud"), (std::vector<std::string>{hud_push(paused)}));
    EXPECT_EQ(json_of(call("support_hud_state", Json::object(), "support-hud")), paused);
    (void)take_lines();

    // Pointer packets wait out the pause; keys do not.
    sim.desktop.clock.advance(1499ms);
    move(0.5, 0.5);
    send({{"t", "wheel"}, {"x", 0.5}, {"y", 0.5}, {"dx", 0}, {"dy", 120}});
    EXPECT_TRUE(input().empty());
    send({{"t", "key"}, {"code", "KeyA"}, {"down", true}});
    EXPECT_EQ(input().size(), 1u);
    EXPECT_TRUE(support_watchdog_round(app(), app().state<SupportState>().generation));
    EXPECT_EQ(scripts_in("support-hud"), std::vector<std::string>{});

    // The first packet after the pause only ends it.
    sim.desktop.clock.advance(1ms);
    move(0.5, 0.5);
    EXPECT_TRUE(input().empty());
    const std::string resumed = hud_json("Dana", true, false, false);
    EXPECT_EQ(effects_on("support-hud"), (std::vector<std::string>{hud_push(resumed)}));
    move(0.5, 0.5);
    EXPECT_EQ(input().size(), 1u);
}

TEST_F(Sessions, TheWatchdogEndsAPauseWhoseTimeHasPassed) {
    start();
    arm();
    move(0.5, 0.5);
    sim.desktop.pointer.set_position(Point{960, 540 - 20});
    move(0.5, 0.5);
    (void)take_lines();
    (void)input();
    const auto generation = app().state<SupportState>().generation.load();
    sim.desktop.clock.advance(1400ms);
    EXPECT_TRUE(support_watchdog_round(app(), generation));
    EXPECT_EQ(scripts_in("support-hud"), std::vector<std::string>{});
    sim.desktop.clock.advance(100ms);
    EXPECT_TRUE(support_watchdog_round(app(), generation));
    EXPECT_EQ(effects_on("support-hud"),
              (std::vector<std::string>{hud_push(hud_json("Dana", true, false, false))}));
    // The watchdog ended it, so the next packet goes through.
    move(0.5, 0.5);
    EXPECT_EQ(input().size(), 1u);
}

TEST_F(Sessions, KeysFollowTheHelperButNeverCtrlAltDelete) {
    start();
    arm();
    const auto key = [&](const char* code, bool down, bool ctrl = false, bool alt = false) {
        send({{"t", "key"}, {"code", code}, {"down", down}, {"ctrl", ctrl}, {"alt", alt}});
    };
    key("Delete", true, true, true);
    key("NumpadDecimal", true, true, true);
    key("Backspace", true, true, true);
    key("Keya", true);
    EXPECT_TRUE(input().empty());
    key("Delete", true, true, false);
    key("Backspace", false, true, true);  // a key-up always passes
    key("ArrowLeft", true);
    EXPECT_EQ(input(), (std::vector<std::vector<InputRecord>>{{KeyboardInput{0x2E, 0, 0x1, 0}},
                                                              {KeyboardInput{0x08, 0, 0x2, 0}},
                                                              {KeyboardInput{0x25, 0, 0x1, 0}}}));
    // Held keys go up on "pause", in code order, without the extended flag.
    ASSERT_TRUE(apply_hud_action(app(), "pause"));
    EXPECT_EQ(input(), (std::vector<std::vector<InputRecord>>{{KeyboardInput{0x25, 0, 0x2, 0}},
                                                              {KeyboardInput{0x2E, 0, 0x2, 0}}}));
}

TEST_F(Sessions, TheHelpersKeysCannotCompleteAChordTheDesktopMustNeverSee) {
    start();
    arm();
    send({{"t", "key"}, {"code", "ControlLeft"}, {"down", true}});
    send({{"t", "key"}, {"code", "AltLeft"}, {"down", true}});
    (void)input();
    // Backspace without the ctrl and alt flags set in the packet: PC Remote's guard, which sees
    // the held keys, refuses it.
    send({{"t", "key"}, {"code", "Backspace"}, {"down", true}});
    send({{"t", "key"}, {"code", "F2"}, {"down", true}});
    EXPECT_TRUE(input().empty());
    // A refused press is not held, so "pause" lets go of Ctrl and Alt only.
    ASSERT_TRUE(apply_hud_action(app(), "pause"));
    EXPECT_EQ(input(), (std::vector<std::vector<InputRecord>>{{KeyboardInput{0xA2, 0, 0x2, 0}},
                                                              {KeyboardInput{0xA4, 0, 0x2, 0}}}));
}

TEST_F(Sessions, AViewerAndAHelperShareOneCtrlAltGuard) {
    start();
    arm();
    using remote_screen::apply_remote_screen_input;
    ASSERT_TRUE(apply_remote_screen_input(app(), {.t = "key", .code = "ControlLeft", .down = true}));
    ASSERT_TRUE(apply_remote_screen_input(app(), {.t = "key", .code = "AltLeft", .down = true}));
    (void)input();
    send({{"t", "key"}, {"code", "Backspace"}, {"down", true}});
    EXPECT_TRUE(input().empty());
    // Once the viewer lets go, the helper's key goes through.
    ASSERT_TRUE(apply_remote_screen_input(app(), {.t = "releaseAll"}));
    (void)input();
    send({{"t", "key"}, {"code", "Backspace"}, {"down", true}});
    EXPECT_EQ(input(), (std::vector<std::vector<InputRecord>>{{KeyboardInput{0x08, 0, 0, 0}}}));
}

TEST_F(Sessions, TheHelperPastesOnlyWhileTheLocalUserAllowsIt) {
    sim.desktop.clipboard.set_text("local");
    const auto paste = [&](const std::string& text) {
        return json_of(call("support_clipboard", {{"text", text}}));
    };
    EXPECT_EQ(paste("x"), "<clipboard_not_allowed>");  // no session
    start();
    EXPECT_EQ(paste("x"), "<clipboard_not_allowed>");  // pasting starts off
    ASSERT_TRUE(apply_hud_action(app(), "toggle_clip"));
    // An empty text leaves the clipboard alone.
    EXPECT_EQ(paste(""), "null");
    EXPECT_EQ(sim.desktop.clipboard.text(), "local");
    // At most 8000 characters, counted as characters, not bytes.
    std::string long_text;
    for (int i = 0; i < 8001; ++i) long_text += "\u00e9";
    EXPECT_EQ(paste(long_text), "null");
    EXPECT_EQ(sim.desktop.clipboard.text(), long_text.substr(0, 16'000));
    sim.desktop.clipboard.fail_with("clipboard open failed: busy");
    EXPECT_EQ(paste("y"), "<clipboard open failed: busy>");
    sim.desktop.clipboard.fail_with(std::nullopt);
    // Withdrawn from the HUD, and never carried into the next session.
    ASSERT_TRUE(apply_hud_action(app(), "toggle_clip"));
    EXPECT_EQ(paste("z"), "<clipboard_not_allowed>");
    ASSERT_TRUE(apply_hud_action(app(), "toggle_clip"));
    start();
    EXPECT_EQ(paste("z"), "<clipboard_not_allowed>");
    EXPECT_EQ(sim.desktop.clipboard.text(), long_text.substr(0, 16'000));
}

TEST_F(Sessions, TextIsTypedCleanedAndReleaseAllLetsGoOfButtons) {
    start();
    arm();
    send({{"t", "text"}, {"text", "a\r\nb\x1b"}});
    EXPECT_EQ(input(), (std::vector<std::vector<InputRecord>>{{
                           KeyboardInput{0, 'a', 0x4, 0},
                           KeyboardInput{0, 'a', 0x6, 0},
                           KeyboardInput{0x0D, 0, 0, 0},
                           KeyboardInput{0x0D, 0, 0x2, 0},
                           KeyboardInput{0, 'b', 0x4, 0},
                           KeyboardInput{0, 'b', 0x6, 0},
                       }}));
    send({{"t", "text"}, {"text", "\r\x01"}});
    EXPECT_EQ(input().size(), 1u);  // a lone CR is a line feed
    send({{"t", "text"}, {"text", "\x01\x02"}});
    EXPECT_TRUE(input().empty());

    send({{"t", "down"}, {"x", 0.1}, {"y", 0.1}, {"b", 0}});
    send({{"t", "down"}, {"x", 0.1}, {"y", 0.1}, {"b", 2}});
    send({{"t", "down"}, {"x", 0.1}, {"y", 0.1}, {"b", 3}});
    EXPECT_EQ(input().size(), 2u);
    send({{"t", "releaseAll"}});
    EXPECT_EQ(input(),
              (std::vector<std::vector<InputRecord>>{{MouseInput{32785, 32798, 0, ABS_MOVE | 0x4, 0}},
                                                     {MouseInput{32785, 32798, 0, ABS_MOVE | 0x10, 0}}}));
    send({{"t", "releaseAll"}});
    EXPECT_TRUE(input().empty());
}

TEST_F(Sessions, PointerInputNeverLandsOnTheHudOrItsMargin) {
    start();
    arm();
    // The HUD at 758, 16, 404 x 118: its margin runs from 750, 8 to 1170, 142 (exclusive).
    const auto at = [](std::int32_t x, std::int32_t y) { return std::pair{x / 1919.0, y / 1079.0}; };
    for (auto [x, y] : {at(750, 8), at(1169, 141), at(960, 70)}) {
        move(x, y);
        send({{"t", "down"}, {"x", x}, {"y", y}, {"b", 0}});
    }
    EXPECT_TRUE(input().empty());
    for (auto [x, y] : {at(749, 70), at(1170, 70), at(960, 142), at(960, 7)}) move(x, y);
    EXPECT_EQ(input().size(), 4u);
    // Keys and text are not placed, so the HUD rectangle does not concern them.
    send({{"t", "key"}, {"code", "KeyA"}, {"down", false}});
    EXPECT_EQ(input().size(), 1u);
}

TEST_F(Sessions, KeysAndTextAreDroppedWhileTheHudHasTheFocus) {
    start();
    arm();
    auto hud = std::dynamic_pointer_cast<sim::SimWindow>(app().windows().find("support-hud"));
    ASSERT_TRUE(hud);
    hud->fire({.kind = shell::WindowEvent::Kind::focus_changed, .focused = true});
    send({{"t", "key"}, {"code", "Space"}, {"down", true}});
    send({{"t", "text"}, {"text", " "}});
    EXPECT_TRUE(input().empty());
    move(0.1, 0.9);
    EXPECT_EQ(input().size(), 1u);
    hud->fire({.kind = shell::WindowEvent::Kind::focus_changed, .focused = false});
    send({{"t", "key"}, {"code", "Space"}, {"down", true}});
    EXPECT_EQ(input().size(), 1u);
}

TEST_F(Sessions, TheKillChordEndsTheSession) {
    start();
    arm();
    send({{"t", "key"}, {"code", "KeyQ"}, {"down", true}});
    (void)input();
    (void)call("support_monitors");
    (void)take_lines();
    const auto generation = app().state<SupportState>().generation.load();
    sim.desktop.keys.set_held({VK_CONTROL, VK_MENU});
    EXPECT_TRUE(support_watchdog_round(app(), generation));
    sim.desktop.keys.set_held({VK_CONTROL, VK_MENU, VK_BACK});
    EXPECT_FALSE(support_watchdog_round(app(), generation));
    EXPECT_FALSE(app().state<SupportState>().active);
    EXPECT_FALSE(app().windows().find("support-hud"));
    EXPECT_EQ(input(), (std::vector<std::vector<InputRecord>>{{KeyboardInput{'Q', 0, 0x2, 0}}}));
    const auto lines = take_lines();
    std::vector<std::string> seen;
    for (const Json& l : lines)
        if (l["ev"] == "eval" || l.value("op", "") == "destroy")
            seen.push_back(l["window"].get<std::string>() + " " + l.value("script", l.value("op", "")));
    EXPECT_EQ(seen, (std::vector<std::string>{"support-hud destroy", "main " + KILLED}));
    // A later round of that watchdog, or of an older one, ends at once.
    sim.desktop.keys.set_held({});
    EXPECT_FALSE(support_watchdog_round(app(), generation));
}

TEST_F(Sessions, AWatchdogEndsWhenItsSessionIsReplacedOrEnded) {
    start("First");
    const auto first = app().state<SupportState>().generation.load();
    EXPECT_TRUE(support_watchdog_round(app(), first));
    start("Second");
    EXPECT_FALSE(support_watchdog_round(app(), first));
    const auto second = app().state<SupportState>().generation.load();
    EXPECT_TRUE(support_watchdog_round(app(), second));
    ASSERT_TRUE(support_stop(app(), "main"));
    EXPECT_FALSE(support_watchdog_round(app(), second));
}

TEST_F(Sessions, AWatchdogThatSeesTheKillChordNeverEndsASessionStartedMeanwhile) {
    start("First");
    const auto first = app().state<SupportState>().generation.load();
    sim.desktop.keys.set_held({VK_CONTROL, VK_MENU, VK_BACK});
    // The second session starts while the first one's watchdog reads the keys, past its own
    // check of the generation.
    bool second_started = false;
    sim.desktop.keys.on_read([&](std::uint16_t) {
        if (!std::exchange(second_started, true)) {
            EXPECT_TRUE(start_support_session(app(), "Second"));
        }
    });
    EXPECT_FALSE(support_watchdog_round(app(), first));
    sim.desktop.keys.on_read(nullptr);
    sim.desktop.keys.set_held({});
    ASSERT_TRUE(second_started);
    EXPECT_TRUE(app().state<SupportState>().active);
    EXPECT_EQ(snapshot_hud_state(app()).helper_name, "Second");
    EXPECT_TRUE(app().windows().find("support-hud"));
    EXPECT_EQ(std::ranges::count(scripts_in("main"), KILLED), 0);
}

TEST_F(Sessions, TwoStartsAtOnceRunOneAfterTheOther) {
    // The second start comes while the first one builds its HUD window; taken at the same time,
    // it would build a second window and leave the first start answering for its session.
    std::future<std::expected<remote_screen::HudState, std::string>> second;
    sim.desktop.windows.on_create([&](const shell::WindowOptions& options) {
        if (options.label != "support-hud" || second.valid()) return;
        second = std::async(std::launch::async, [&] { return start_support_session(app(), "Second"); });
        (void)second.wait_for(300ms);
    });
    const auto first = start_support_session(app(), "First");
    sim.desktop.windows.on_create(nullptr);
    ASSERT_TRUE(second.valid());
    const auto replaced = second.get();
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_EQ(first->helper_name, "First");
    EXPECT_EQ(replaced->helper_name, "Second");
    EXPECT_EQ(snapshot_hud_state(app()).helper_name, "Second");
    EXPECT_EQ(std::ranges::count(effects_on("support-hud"), "create"), 1);
}

TEST_F(Sessions, ASecondStartReplacesTheFirstAndReusesItsHud) {
    start("First");
    arm();
    ASSERT_TRUE(apply_hud_action(app(), "toggle_clip"));
    (void)take_lines();
    sim.desktop.screen.set_monitors({{0, 0, 1280, 720, false}, {1280, 0, 1920, 1080, true}});
    sim.desktop.pointer.set_virtual_desktop({0, 0, 3200, 1080});
    const auto reply = start_support_session(app(), "Second");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->helper_name, "Second");
    EXPECT_FALSE(reply->armed);
    EXPECT_FALSE(reply->clip_allowed);
    EXPECT_EQ(reply->selected_monitor, 0u);  // the primary, listed first
    const auto effects = effects_on("support-hud");
    EXPECT_EQ(std::ranges::count(effects, "create"), 0);
    EXPECT_EQ(std::vector<std::string>(effects.begin(), effects.begin() + 3),
              (std::vector<std::string>{"size:[404,118]", "position:[2038,16]", "show_no_focus"}));
}

TEST_F(Sessions, StopFromTheHudTellsTheMainWindowAndSupportStopDoesNot) {
    (void)call("support_monitors");
    start();
    EXPECT_EQ(json_of(call("support_hud_action", {{"action", "stop"}}, "support-hud")), INACTIVE);
    EXPECT_FALSE(app().state<SupportState>().active);
    EXPECT_EQ(scripts_in("main"), (std::vector<std::string>{KILLED}));
    start();
    EXPECT_EQ(json_of(call("support_stop")), "null");
    EXPECT_FALSE(app().state<SupportState>().active);
    EXPECT_FALSE(app().windows().find("support-hud"));
    EXPECT_EQ(scripts_in("main"), std::vector<std::string>{});
}

TEST_F(Sessions, ActionsOutsideASessionChangeNothing) {
    EXPECT_EQ(json_of(call("support_hud_action", {{"action", "arm"}}, "support-hud")), INACTIVE);
    EXPECT_EQ(json_of(call("support_hud_action", {{"action", "toggle_clip"}}, "support-hud")), INACTIVE);
    EXPECT_FALSE(app().state<SupportState>().armed);
    EXPECT_FALSE(app().state<SupportState>().clip_allowed);
}

TEST_F(Sessions, AStartThatCannotOpenItsHudOrItsWatchdogEndsAtOnce) {
    (void)call("support_monitors");  // the calling window is built before windows fail
    sim.desktop.windows.fail_with("no display");
    EXPECT_EQ(call("support_start", {{"helperName", "Dana"}}).error(), "hud_open_failed: no display");
    EXPECT_FALSE(app().state<SupportState>().active);
    sim.desktop.windows.fail_with("");

    app().state<SupportState>().start_thread =
        [](std::function<void()>) -> std::expected<void, std::string> {
        return std::unexpected("Resource temporarily unavailable");
    };
    EXPECT_EQ(call("support_start", {{"helperName", "Dana"}}).error(),
              "watchdog_start_failed: Resource temporarily unavailable");
    EXPECT_FALSE(app().state<SupportState>().active);
    EXPECT_FALSE(app().windows().find("support-hud"));
    EXPECT_FALSE(app().state<SupportState>().session.get());
}

TEST_F(Sessions, FramesComeFromTheSessionsOwnCaptureAndASecureDesktopLetsGoOfTheHelpersInput) {
    sim.desktop.screen.fill(0xFF336699);
    start();
    arm();
    const Json args = {{"monitorIndex", 0u}, {"maxWidth", 1280u}, {"quality", "sharp"}, {"force", true}};
    auto frame = call("support_screen_frame", args);
    ASSERT_TRUE(frame) << frame.error();
    const Bytes& bytes = std::get<Bytes>(*frame);
    ASSERT_EQ(bytes.size(), 16u + 1280u * 720u * 4u);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(app().state<SupportState>().capture.last.get().monitor, 0u);
    EXPECT_EQ(app().state<remote_screen::ScreenCaptureState>().capture.last.get().monitor,
              remote_screen::NO_MONITOR);

    send({{"t", "down"}, {"x", 0.5}, {"y", 0.5}, {"b", 1}});
    (void)input();
    sim.desktop.screen.set_secure(true);
    frame = call("support_screen_frame", args);
    ASSERT_TRUE(frame);
    EXPECT_EQ(input(),
              (std::vector<std::vector<InputRecord>>{{MouseInput{32785, 32798, 0, ABS_MOVE | 0x40, 0}}}));
}

}  // namespace
}  // namespace zm::remote_screen::support
