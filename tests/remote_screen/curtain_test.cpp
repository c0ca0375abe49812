#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "base/utf8.hpp"
#include "remote/commands.hpp"
#include "remote/remote_fixture.hpp"
#include "remote_screen/commands.hpp"
#include "remote_screen/curtain.hpp"
#include "remote_screen/screen_capture_state.hpp"
#include "remote_screen/support/support_state.hpp"

namespace zm::remote_screen {
namespace {

using namespace std::chrono_literals;
using remote::testing::RemoteFixture;

TEST(CurtainLook, CoversTheDesktopAndCentresTheNotice) {
    const auto small = curtain_look({0, 0, 200, 100});
    EXPECT_EQ(small.area, (platform::DesktopRect{0, 0, 320, 240}));
    EXPECT_EQ(small.text_area.left, 40);
    EXPECT_EQ(small.text_area.top, 20);
    EXPECT_EQ(small.text_area.right, 360);
    EXPECT_EQ(small.text_area.bottom, 160);
    const auto wide = curtain_look({-1280, 0, 3200, 1080});
    EXPECT_EQ(wide.area, (platform::DesktopRect{-1280, 0, 3200, 1080}));
    EXPECT_EQ(wide.text_area.top, 492);
    EXPECT_EQ(wide.text_area.right, 3160);
    EXPECT_EQ(wide.text_area.bottom, 620);
    EXPECT_EQ(utf8::count_scalars(wide.notice), 91u);
    EXPECT_EQ(wide.background, 0x08060Au);
    EXPECT_EQ(wide.text_colour, 0xEAD8C8u);
}

class CurtainTest : public RemoteFixture, public ::testing::Test {
protected:
    CurtainTest() {
        EXPECT_TRUE(remote::remote_set_enabled(*app, "main", true));
        EXPECT_TRUE(remote::remote_set_screen(*app, "main", true));
        sim.pointer.set_position(platform::Point{500, 500});
    }
    ~CurtainTest() override {
        stop_screen_sharing(*app);
        (void)eventually([&] { return sim.curtain.alive() == 0; });
    }

    std::expected<bool, std::string> curtain(bool enabled) {
        return remote_screen_curtain(*app, "main", enabled);
    }
    bool running() const { return app->state<remote_screen::ScreenCaptureState>().curtain.running; }
    bool ended() {
        return eventually([&] { return !running() && sim.curtain.alive() == 0; });
    }
    // Lets the curtain thread see a few rounds.
    static void rounds() { std::this_thread::sleep_for(100ms); }
    std::vector<Json> curtain_events() {
        std::vector<Json> out;
        for (const Json& line : events("eval"))
            if (std::string(line["script"]).find("zm-remote-curtain") != std::string::npos)
                out.push_back(line);
        return out;
    }
};

TEST_F(CurtainTest, StartingTwiceShowsOneCurtainAndStoppingIsSilent) {
    EXPECT_EQ(curtain(true), true);
    EXPECT_EQ(curtain(true), true);
    EXPECT_EQ(sim.curtain.events(), (std::vector<std::string>{"created", "shown"}));
    EXPECT_EQ(sim.curtain.last_look()->area, (platform::DesktopRect{0, 0, 1920, 1080}));
    EXPECT_TRUE(app->state<support::SupportState>().local_activity.get().tracking);
    EXPECT_EQ(curtain(false), false);
    EXPECT_TRUE(ended());
    EXPECT_FALSE(app->state<support::SupportState>().local_activity.get().tracking);
    EXPECT_TRUE(curtain_events().empty());
    EXPECT_EQ(curtain(false), false);
}

TEST_F(CurtainTest, ALocalMoveOfNineteenPixelsEndsItAfterTheFirstQuarterSecond) {
    ASSERT_EQ(curtain(true), true);
    // Within the first 250 ms the pointer is not looked at.
    sim.pointer.set_position(platform::Point{600, 500});
    rounds();
    EXPECT_TRUE(running());
    sim.pointer.set_position(platform::Point{500, 500});
    sim.clock.advance(250ms);
    rounds();
    sim.pointer.set_position(platform::Point{518, 482});  // 18 px on each axis from the baseline
    rounds();
    EXPECT_TRUE(running());
    sim.pointer.set_position(platform::Point{537, 482});  // 19 px
    ASSERT_TRUE(ended());
    // The event leaves after the curtain is down.
    ASSERT_TRUE(eventually([&] { return !curtain_events().empty(); }));
    const auto sent = curtain_events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["window"], "main");
    EXPECT_EQ(sent[0]["script"],
              "window.dispatchEvent(new CustomEvent('zm-remote-curtain',{detail:"
              "{\"active\":false,\"reason\":\"local_mouse\"}}))");
}

TEST_F(CurtainTest, TheViewersOwnMovesDoNotEndIt) {
    ASSERT_EQ(curtain(true), true);
    sim.clock.advance(300ms);
    for (double x : {0.1, 0.9, 0.2}) {
        auto packet = read_remote_screen_input(Json{{"t", "move"}, {"x", x}, {"y", x}});
        ASSERT_TRUE(remote_screen_input(*app, "main", *packet));
        rounds();
    }
    EXPECT_TRUE(running());
    EXPECT_EQ(sim.curtain.alive(), 1);
}

TEST_F(CurtainTest, CtrlAltEscAndTheSecureDesktopEndItWithTheirReasons) {
    ASSERT_EQ(curtain(true), true);
    sim.keys.set_held({0x11, 0x12, 0x1B});
    ASSERT_TRUE(ended());
    sim.keys.set_held({});
    ASSERT_EQ(curtain(true), true);
    sim.screen.set_secure(true);
    ASSERT_TRUE(ended());
    ASSERT_TRUE(eventually([&] { return curtain_events().size() >= 2; }));
    const auto sent = curtain_events();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(RemoteFixture::event_detail(sent[0]),
              Json::parse(R"({"active":false,"reason":"ctrl_alt_esc"})"));
    EXPECT_EQ(RemoteFixture::event_detail(sent[1]),
              Json::parse(R"({"active":false,"reason":"desktop_locked"})"));
    // While the secure desktop has the input, no curtain is raised.
    EXPECT_EQ(curtain(true).error(), "desktop_locked");
}

TEST_F(CurtainTest, ACurtainThatEndsItselfIsMarkedOffBeforeItsWindowGoes) {
    // Otherwise a start in between answers true for a curtain that is gone.
    std::atomic<int> gone_while_on{0};
    sim.curtain.on_destroy([&] {
        if (running()) ++gone_while_on;
    });
    struct Case {
        std::string_view reason;
        std::function<void()> act, undo;
    };
    const Case cases[] = {
        {"ctrl_alt_esc",
         [&] {
             sim.keys.set_held({0x11, 0x12, 0x1B});
         },
         [&] { sim.keys.set_held({}); }},
        {"desktop_locked", [&] { sim.screen.set_secure(true); }, [&] { sim.screen.set_secure(false); }},
        {"local_mouse",
         [&] {
             sim.clock.advance(300ms);
             sim.pointer.set_position(platform::Point{700, 500});
         },
         [] {}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(curtain(true), true) << c.reason;
        c.act();
        EXPECT_TRUE(ended()) << c.reason;
        c.undo();
        EXPECT_EQ(gone_while_on, 0) << c.reason;
    }
    sim.curtain.on_destroy(nullptr);
    ASSERT_TRUE(eventually([&] { return curtain_events().size() == 3; }));
    std::vector<std::string> reasons;
    for (const Json& sent : curtain_events()) reasons.push_back(RemoteFixture::event_detail(sent)["reason"]);
    EXPECT_EQ(reasons, (std::vector<std::string>{"ctrl_alt_esc", "desktop_locked", "local_mouse"}));
}

TEST_F(CurtainTest, FailedStartsLeaveItOff) {
    sim.curtain.set_excludable(false);
    EXPECT_EQ(curtain(true).error(), "curtain_unsupported");
    EXPECT_FALSE(running());
    EXPECT_EQ(sim.curtain.events(), (std::vector<std::string>{"created", "destroyed"}));
    sim.curtain.set_excludable(true);
    sim.curtain.fail_with("no room");
    EXPECT_EQ(curtain(true).error(), "curtain_window_failed: no room");
    EXPECT_FALSE(running());
    EXPECT_FALSE(app->state<support::SupportState>().local_activity.get().tracking);
}

TEST_F(CurtainTest, AStartThatTimesOutIsNotLeftHalfOnAndTheNextOneWorks) {
    sim.curtain.set_create_delay(2500ms);
    EXPECT_EQ(curtain(true).error(), "curtain_timeout");
    EXPECT_FALSE(running());
    sim.curtain.set_create_delay(0ms);
    EXPECT_EQ(curtain(true), true);
    EXPECT_TRUE(running());
    // The late window appears after the second one and is taken away unseen.
    ASSERT_TRUE(eventually([&] { return sim.curtain.events().size() == 4; }));
    EXPECT_EQ(sim.curtain.events(), (std::vector<std::string>{"created", "shown", "created", "destroyed"}));
    EXPECT_EQ(sim.curtain.alive(), 1);
    EXPECT_TRUE(running());
}

TEST_F(CurtainTest, ChecksComeBeforeAnyWindow) {
    EXPECT_EQ(remote_screen_curtain(*app, "support-hud", true).error(), "forbidden");
    ASSERT_TRUE(remote::remote_set_screen(*app, "main", false));
    EXPECT_EQ(curtain(true).error(), "screen_disabled");
    EXPECT_EQ(curtain(false), false);
    EXPECT_TRUE(sim.curtain.events().empty());
}

TEST_F(CurtainTest, SwitchingScreenAccessOffTakesItDown) {
    ASSERT_EQ(curtain(true), true);
    ASSERT_TRUE(remote::remote_set_screen(*app, "main", false));
    EXPECT_TRUE(ended());
    EXPECT_TRUE(curtain_events().empty());
}

}  // namespace
}  // namespace zm::remote_screen
