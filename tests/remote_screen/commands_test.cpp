#include <gtest/gtest.h>

#include "base/encoding.hpp"
#include "remote/commands.hpp"
#include "remote/remote_state.hpp"
#include "remote_screen/commands.hpp"
#include "remote_screen/screen_capture_state.hpp"
#include "remote_screen/stream_server.hpp"
#include "sim/test_app.hpp"

namespace zm::remote_screen {
namespace {

class ScreenCommands : public ::testing::Test {
protected:
    ScreenCommands() { sim.desktop.screen.fill(0xFF336699); }
    ~ScreenCommands() override { stop_screen_sharing(*sim.app); }

    void share(bool on) {
        if (on) {
            ASSERT_TRUE(remote::remote_set_enabled(*sim.app, "main", true));
        }
        ASSERT_TRUE(remote::remote_set_screen(*sim.app, "main", on));
    }

    shell::Outcome call(std::string command, Json args, std::string window = "main") {
        return sim.call_now(std::move(command), std::move(args), std::move(window));
    }
    static Bytes bytes_of(const shell::Outcome& outcome) {
        const Bytes* bytes = outcome ? std::get_if<Bytes>(&*outcome) : nullptr;
        if (!bytes) ADD_FAILURE() << "not bytes: " << (outcome ? "JSON" : outcome.error());
        return bytes ? *bytes : Bytes{};
    }
    static std::string json_of(const shell::Outcome& outcome) {
        if (!outcome) return "<" + outcome.error() + ">";
        const auto* json = std::get_if<OrderedJson>(&*outcome);
        return json ? dump(*json) : "<bytes>";
    }

    sim::TestApp sim;
    const Json frame_args = {
        {"monitorIndex", 0u}, {"maxWidth", 1920u}, {"quality", "sharp"}, {"force", true}};
};

TEST_F(ScreenCommands, OnlyTheMainWindowMayCallAnyOfThem) {
    // The permission table already keeps other windows out; the bodies refuse them as well.
    share(true);
    App& app = *sim.app;
    const std::string hud = "support-hud";
    EXPECT_EQ(remote_screen_monitors(app, hud).error(), "forbidden");
    EXPECT_EQ(remote_screen_frame(app, hud, {.stream_action = "start"}).error(), "forbidden");
    EXPECT_EQ(remote_screen_stream_start(app, hud, {}).error(), "forbidden");
    EXPECT_EQ(remote_screen_stream_config(app, hud, {}).error(), "forbidden");
    EXPECT_EQ(remote_screen_stream_stop(app, hud).error(), "forbidden");
    EXPECT_FALSE(app.state<remote_screen::ScreenCaptureState>().stream.running);
    EXPECT_EQ(call("remote_screen_monitors", Json::object(), hud).error(),
              "Command remote_screen_monitors not allowed by ACL");
}

TEST_F(ScreenCommands, MonitorsAreListedExactly) {
    share(true);
    sim.desktop.screen.set_monitors({{1920, 0, 1280, 1024, false}, {0, 0, 1920, 1080, true}});
    EXPECT_EQ(
        json_of(call("remote_screen_monitors", Json::object())),
        R"j([{"index":0,"name":"Display 1 (Primary)","x":0,"y":0,"width":1920,"height":1080,"primary":true},)j"
        R"j({"index":1,"name":"Display 2","x":1920,"y":0,"width":1280,"height":1024,"primary":false}])j");
}

TEST_F(ScreenCommands, WithScreenAccessOffFramesAreSharingOffHeadersAndOthersAreRefused) {
    share(false);
    Json args = frame_args;
    args["monitorIndex"] = 300u;
    EXPECT_EQ(bytes_of(call("remote_screen_frame", args)),
              (Bytes{3, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    args["streamAction"] = "start";
    EXPECT_EQ(bytes_of(call("remote_screen_frame", args))[0], 3);
    EXPECT_EQ(call("remote_screen_monitors", Json::object()).error(), "screen_disabled");
    EXPECT_EQ(
        call("remote_screen_stream_start", {{"monitorIndex", 0u}, {"maxWidth", 1u}, {"quality", ""}}).error(),
        "screen_disabled");
    EXPECT_TRUE(call("remote_screen_stream_stop", Json::object()));
}

TEST_F(ScreenCommands, FrameCommandAnswersPicturesAndTheirUnchangedHeader) {
    share(true);
    const Bytes first = bytes_of(call("remote_screen_frame", frame_args));
    ASSERT_EQ(first.size(), 16u + 1920 * 1080 * 4);
    EXPECT_EQ(first[0], 0);
    Json again = frame_args;
    again["force"] = false;
    again["streamAction"] = "nothing";  // any other action captures a frame
    EXPECT_EQ(bytes_of(call("remote_screen_frame", again)),
              (Bytes{1, 0, 0x80, 0x07, 0x38, 0x04, 0x80, 0x07, 0x38, 0x04, 0, 0, 1, 0, 0, 0}));
    sim.desktop.screen.set_secure(true);
    EXPECT_EQ(bytes_of(call("remote_screen_frame", frame_args)),
              (Bytes{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(ScreenCommands, FrameCommandStoresTheMonitorItShowed) {
    share(true);
    sim.desktop.screen.set_monitors({{0, 0, 800, 600, true}, {800, 0, 800, 600, false}});
    Json args = frame_args;
    args["monitorIndex"] = 1u;
    ASSERT_EQ(bytes_of(call("remote_screen_frame", args))[1], 1);
    EXPECT_EQ(sim.app->state<remote_screen::ScreenCaptureState>().selected_monitor, 1u);
}

TEST_F(ScreenCommands, StreamActionsStartAndStopTheServer) {
    share(true);
    Json args = frame_args;
    args["streamAction"] = "START";
    args["fps"] = 500u;
    const Bytes started = bytes_of(call("remote_screen_frame", args));
    ASSERT_GE(started.size(), 2u);
    EXPECT_EQ(started[0], CONTROL_REPLY);
    EXPECT_EQ(started[1], 0);
    const Json info = Json::parse(std::string(started.begin() + 2, started.end()));
    StreamShared& stream = sim.app->state<remote_screen::ScreenCaptureState>().stream;
    EXPECT_EQ(info["port"], stream.port.load());
    EXPECT_EQ(info["token"].get<std::string>().size(), 64u);
    EXPECT_EQ(stream.settings.get().fps, 60u);
    EXPECT_TRUE(stream.settings.get().sharp);

    args["streamAction"] = "Stop";
    EXPECT_EQ(bytes_of(call("remote_screen_frame", args)), (Bytes{CONTROL_REPLY, 0}));
    EXPECT_FALSE(stream.running);
    EXPECT_EQ(stream.port, 0);
    EXPECT_EQ(stream.token.get(), "");
}

TEST_F(ScreenCommands, StreamStartClampsItsSettings) {
    share(true);
    struct Case {
        Json args;
        StreamSettings expected;
    };
    const Case cases[] = {
        {{{"monitorIndex", 2u}, {"maxWidth", 100u}, {"quality", "fast"}, {"fps", 0u}},
         {.monitor_index = 2, .max_width = 320, .fps = 5, .sharp = false}},
        {{{"monitorIndex", 0u}, {"maxWidth", 5000u}, {"quality", "SHARP"}, {"pixelFormat", "Rgba"}},
         {.max_width = 1920, .fps = 30, .sharp = true, .rgba = true}},
    };
    for (const Case& c : cases) {
        const auto started = call("remote_screen_stream_start", c.args);
        ASSERT_TRUE(started) << started.error();
        EXPECT_EQ(json_of(started).find(R"("headerBytes":24,"httpPath":"/stream")") != std::string::npos,
                  true);
        EXPECT_EQ(sim.app->state<remote_screen::ScreenCaptureState>().stream.settings.get(), c.expected)
            << dump(c.args);
    }
}

TEST_F(ScreenCommands, ConfigAfterScreenAccessWentOffStopsTheStream) {
    share(true);
    ASSERT_TRUE(call("remote_screen_stream_start",
                     {{"monitorIndex", 0u}, {"maxWidth", 1920u}, {"quality", "sharp"}}));
    ASSERT_TRUE(call("remote_screen_stream_config", {{"fps", 10u}}));
    EXPECT_EQ(sim.app->state<remote_screen::ScreenCaptureState>().stream.settings.get().fps, 10u);
    // The switch changed behind the stream's back (stored, without the switch's own stop).
    sim.app->state<remote::RemoteState>().settings.with([](auto& s) { s.config.screen_enabled = false; });
    EXPECT_EQ(call("remote_screen_stream_config", {{"fps", 20u}}).error(), "screen_disabled");
    EXPECT_FALSE(sim.app->state<remote_screen::ScreenCaptureState>().stream.running);
}

TEST_F(ScreenCommands, SwitchingScreenAccessOffEndsTheStreamAndForgetsThePictures) {
    share(true);
    ASSERT_TRUE(call("remote_screen_stream_start",
                     {{"monitorIndex", 0u}, {"maxWidth", 1920u}, {"quality", "sharp"}}));
    ASSERT_EQ(bytes_of(call("remote_screen_frame", frame_args))[0], 0);
    share(false);
    EXPECT_FALSE(sim.app->state<remote_screen::ScreenCaptureState>().stream.running);
    EXPECT_EQ(sim.app->state<remote_screen::ScreenCaptureState>().capture.last.get().monitor, NO_MONITOR);
}

TEST_F(ScreenCommands, PatchesThatChangeNothingWakeNobodyAndFpsAloneDoesNotForce) {
    StreamShared& stream = sim.app->state<remote_screen::ScreenCaptureState>().stream;
    stream.settings.set({.force = false});
    const auto before = stream.notifier.count();
    apply_stream_config(stream, {.fps = 30});
    EXPECT_EQ(stream.notifier.count(), before);
    apply_stream_config(stream, {.fps = 10});
    EXPECT_EQ(stream.notifier.count(), before + 1);
    EXPECT_FALSE(stream.settings.get().force);
    apply_stream_config(stream, {.max_width = 100});
    EXPECT_EQ(stream.settings.get().max_width, 320u);
    EXPECT_TRUE(stream.settings.get().force);
}

}  // namespace
}  // namespace zm::remote_screen
