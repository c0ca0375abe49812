// An update whose installer cannot be run leaves the program at work, and the page's picture of
// that work true; one whose installer runs stops everything before the process ends.
#include <gtest/gtest.h>

#include "app/quit.hpp"
#include "desktop/shared.hpp"
#include "presence/loopback_client.hpp"
#include "presence/presence_state.hpp"
#include "presence/worker.hpp"
#include "remote/commands.hpp"
#include "remote/lan/lan_server.hpp"
#include "remote/remote_state.hpp"
#include "remote_screen/audio_commands.hpp"
#include "remote_screen/commands.hpp"
#include "remote_screen/file_commands.hpp"
#include "remote_screen/screen_capture_state.hpp"
#include "remote_screen/support/session.hpp"
#include "remote_screen/support/support_state.hpp"
#include "update_fixture.hpp"

namespace zm::update::testing {
namespace {

using presence::testing::LoopbackClient;

const std::string PACKAGE = "#!/bin/sh\necho installing\n";

// The names of the main window's events among the output lines, in order.
std::vector<std::string> events_told(const std::vector<Json>& lines) {
    const std::string prefix = "window.dispatchEvent(new CustomEvent('";
    std::vector<std::string> names;
    for (const Json& line : lines) {
        if (line.value("ev", "") != "eval" || line.value("window", "") != "main") continue;
        const auto script = line["script"].get<std::string>();
        if (!script.starts_with(prefix)) continue;
        const auto name = script.substr(prefix.size());
        names.push_back(name.substr(0, name.find('\'')));
    }
    return names;
}

// The program at work: presence shares a game, PC Remote's LAN server runs, the cloud session is
// on with the privacy curtain up, a stream, audio and a file transfer, and a support session is
// under way.
class Working : public UpdateFixture {
public:
    Working() {
        if (!setup()) throw std::runtime_error("set-up failed");
        sim.desktop_windows.set_windows({{.id = 100, .pid = 1000, .title = "Counter-Strike 2"}});
        sim.desktop_windows.set_foreground(100);
        sim.processes.set_processes({{1000, "/usr/bin/cs2.exe", "cs2.exe", 0}});
        app->state<presence::PresenceState>().config.set({true, {}, {}, {}});
        presence::start_presence_worker(*app);
        if (!eventually([&] { return app->state<presence::PresenceState>().current.get().has_value(); }))
            throw std::runtime_error("nothing shared");
        const bool started = on_loop([&] {
            (void)remote::remote_set_enabled(*app, "main", true);
            (void)remote::remote_set_screen(*app, "main", true);
            (void)remote::remote_set_lan(*app, "main", true);
            return remote::remote_session_state(*app, "main", true).has_value() &&
                   remote_screen::support::start_support_session(*app, "Dana").has_value();
        });
        if (!started || !app->state<remote::RemoteState>().lan.running)
            throw std::runtime_error("PC Remote or support did not start");
        if (!remote_screen::remote_screen_curtain(*app, "main", true) ||
            !remote_screen::remote_screen_stream_start(*app, "main", {.max_width = 320, .quality = "sharp"}) ||
            !remote_screen::remote_screen_audio_start(*app, "main") ||
            !remote_screen::remote_screen_file_start(*app, "main", "f-1", "report.pdf", 10))
            throw std::runtime_error("screen sharing did not start");
        bridge_port = app->state<presence::PresenceState>().bridge_port;
        lan_token = lan_info()["token"].get<std::string>();
        stream_token = screen().stream.token.get();
        publish("1.11.0", PACKAGE);
        (void)take_lines();
    }

    ~Working() {
        // PC Remote's, support's and presence's threads hold the application: they must be done
        // with it before the simulated desktop goes.
        app::stop_for_exit(*app);
        sim::stop_presence_threads(*app, sim);
        app->runtime().request_stop();
        (void)eventually([&] { return app.use_count() == 1; });
    }

    remote_screen::ScreenCaptureState& screen() { return app->state<remote_screen::ScreenCaptureState>(); }
    OrderedJson lan_info() { return remote::lan::lan_info_snapshot(app->state<remote::RemoteState>().lan); }
    bool bridge_answers_health() {
        LoopbackClient client(bridge_port);
        return client.send("GET /presence/health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(bridge_port) +
                           "\r\n\r\n") &&
               client.read_all().starts_with("HTTP/1.1 200 OK\r\n");
    }
    bool transfer_open() {
        std::lock_guard lock(screen().transfers.mutex);
        return screen().transfers.open.contains("f-1");
    }

    std::uint16_t bridge_port = 0;
    std::string lan_token;
    std::string stream_token;
};

TEST(InstallFailure, AnInstallerThatNeverRunsStopsNothingAndTellsThePageNothing) {
    struct Case {
        const char* name;
        std::string check_error;  // the check before the start refuses it
        std::string start_error;  // the system refuses to start it
        std::string reply;
        std::size_t started;
    };
    const std::vector<Case> cases{
        {"refused by the check", "Permission denied", "", "the installer could not be started: Permission denied", 0},
        {"refused at its start", "", "Exec format error", "the installer could not be started: Exec format error", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Working f;
        if (!c.check_error.empty()) f.sim.programs.refuse_check_with(c.check_error);
        if (!c.start_error.empty()) f.sim.programs.fail_with(c.start_error);
        EXPECT_EQ(f.update_now_text(), c.reply);
        EXPECT_EQ(f.sim.programs.started().size(), c.started);
        EXPECT_FALSE(f.app->state<desktop::Shared>().exiting);
        EXPECT_EQ(f.sim.control.exit_code(), std::nullopt);

        // The curtain still covers the screen, and the page, told nothing, still shows it up.
        EXPECT_TRUE(f.screen().curtain.running);
        EXPECT_EQ(f.sim.curtain.alive(), 1);
        EXPECT_EQ(f.sim.curtain.events(), (std::vector<std::string>{"created", "shown"}));
        // The stream with its token, audio, the transfer and both sessions go on.
        EXPECT_TRUE(f.screen().stream.running);
        EXPECT_EQ(f.screen().stream.token.get(), f.stream_token);
        EXPECT_TRUE(f.screen().audio.running);
        EXPECT_TRUE(f.transfer_open());
        EXPECT_TRUE(f.app->state<remote::RemoteState>().cloud_active);
        EXPECT_TRUE(f.app->state<remote_screen::support::SupportState>().active);
        // The phones' server keeps its token; presence answers on its port and keeps its game.
        EXPECT_EQ(f.lan_info()["token"], f.lan_token);
        EXPECT_FALSE(f.app->state<presence::PresenceState>().stopping);
        EXPECT_TRUE(f.app->state<presence::PresenceState>().current.get().has_value());
        EXPECT_TRUE(f.bridge_answers_health());
        EXPECT_EQ(events_told(f.take_lines()), std::vector<std::string>{});
        // Nor was the installer's private folder left behind.
        EXPECT_TRUE(std::filesystem::is_empty(f.core.data_dir() / "local" / "update"));
    }
}

TEST(InstallFailure, AnInstallerThatRunsHasEverythingStoppedBeforeTheProcessEnds) {
    Working f;
    // Nothing was stopped for it before it really started.
    bool working_at_start = false;
    // Nor were windows let close yet: a close then would end the process without its stop steps.
    bool exiting_at_start = true;
    f.sim.programs.on_start([&] {
        working_at_start = f.screen().curtain.running && f.screen().stream.running &&
                           f.app->state<remote::RemoteState>().cloud_active &&
                           f.app->state<remote_screen::support::SupportState>().active;
        exiting_at_start = f.app->state<desktop::Shared>().exiting;
    });
    EXPECT_EQ(f.update_now_text(), "");
    ASSERT_EQ(f.sim.programs.started().size(), 1u);
    EXPECT_TRUE(working_at_start);
    EXPECT_FALSE(exiting_at_start);
    EXPECT_TRUE(f.app->state<desktop::Shared>().exiting);
    EXPECT_EQ(f.sim.control.exit_code(), 0);

    EXPECT_FALSE(f.screen().curtain.running);
    EXPECT_TRUE(eventually([&] { return f.sim.curtain.alive() == 0; }));
    EXPECT_FALSE(f.screen().stream.running);
    EXPECT_FALSE(f.screen().audio.running);
    EXPECT_FALSE(f.transfer_open());
    EXPECT_FALSE(f.app->state<remote::RemoteState>().cloud_active);
    EXPECT_FALSE(f.app->state<remote_screen::support::SupportState>().active);
    EXPECT_TRUE(f.lan_info().is_null());
    EXPECT_TRUE(f.app->state<presence::PresenceState>().stopping);
}

}  // namespace
}  // namespace zm::update::testing
