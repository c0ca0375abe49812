// An update whose installer cannot be run leaves the program at work: a failure found before the
// program stops its work stops nothing, and one found only when the installer is started brings
// back what the stop ended.
#include <gtest/gtest.h>

#include "app/quit.hpp"
#include "desktop/shared.hpp"
#include "presence/loopback_client.hpp"
#include "presence/presence_state.hpp"
#include "presence/worker.hpp"
#include "remote/commands.hpp"
#include "remote/lan/lan_server.hpp"
#include "remote/remote_state.hpp"
#include "remote_screen/support/session.hpp"
#include "remote_screen/support/support_state.hpp"
#include "update_fixture.hpp"

namespace zm::update::testing {
namespace {

using presence::testing::LoopbackClient;

const std::string PACKAGE = "#!/bin/sh\necho installing\n";
constexpr std::string_view GAME = R"({"kind":"game","name":"Counter-Strike 2","detail":"","appId":"cs2.exe"})";

// The details of the main window's events of this name among the output lines.
std::vector<Json> told(const std::vector<Json>& lines, std::string_view name) {
    const std::string prefix = "window.dispatchEvent(new CustomEvent('" + std::string(name) + "',{detail:";
    std::vector<Json> details;
    for (const Json& line : lines) {
        if (line.value("ev", "") != "eval" || line.value("window", "") != "main") continue;
        const auto script = line["script"].get<std::string>();
        if (script.starts_with(prefix))
            details.push_back(Json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 3)));
    }
    return details;
}

// The program at work: presence shares a game, PC Remote's LAN server runs and a support session
// is under way.
class Working : public UpdateFixture {
public:
    Working() {
        if (!setup()) throw std::runtime_error("set-up failed");
        // The port the browser extension looks at: the bridge must come back on it.
        app->state<presence::PresenceState>().bridge_wanted_port =
            app->state<presence::PresenceState>().bridge_port.load();
        sim.desktop_windows.set_windows({{.id = 100, .pid = 1000, .title = "Counter-Strike 2"}});
        sim.desktop_windows.set_foreground(100);
        sim.processes.set_processes({{1000, "/usr/bin/cs2.exe", "cs2.exe", 0}});
        app->state<presence::PresenceState>().config.set({true, {}, {}, {}});
        presence::start_presence_worker(*app);
        if (!eventually([&] { return app->state<presence::PresenceState>().current.get().has_value(); }))
            throw std::runtime_error("nothing shared");
        const bool started = on_loop([&] {
            (void)remote::remote_set_enabled(*app, "main", true);
            (void)remote::remote_set_lan(*app, "main", true);
            return remote_screen::support::start_support_session(*app, "Dana").has_value();
        });
        if (!started || !app->state<remote::RemoteState>().lan.running)
            throw std::runtime_error("PC Remote or support did not start");
        bridge_port = app->state<presence::PresenceState>().bridge_port;
        lan_token = lan_info()["token"].get<std::string>();
        publish("1.11.0", PACKAGE);
        (void)take_lines();
    }

    ~Working() {
        // PC Remote's, support's and presence's threads hold the application: they must be done
        // with it before the simulated desktop goes.
        (void)app::stop_for_exit(*app);
        sim::stop_presence_threads(*app, sim);
        app->runtime().request_stop();
        (void)eventually([&] { return app.use_count() == 1; });
    }

    OrderedJson lan_info() { return remote::lan::lan_info_snapshot(app->state<remote::RemoteState>().lan); }
    bool bridge_answers_health() {
        LoopbackClient client(bridge_port);
        return client.send("GET /presence/health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(bridge_port) +
                           "\r\n\r\n") &&
               client.read_all().starts_with("HTTP/1.1 200 OK\r\n");
    }

    std::uint16_t bridge_port = 0;
    std::string lan_token;
};

TEST(InstallFailure, AnInstallerThatCannotBeRunIsRefusedBeforeAnythingStops) {
    Working f;
    ASSERT_TRUE(f.app->state<remote_screen::support::SupportState>().active);
    f.sim.programs.refuse_check_with("Permission denied");
    EXPECT_EQ(f.update_now_text(), "the installer could not be started: Permission denied");
    EXPECT_TRUE(f.sim.programs.started().empty());
    EXPECT_FALSE(f.app->state<desktop::Shared>().exiting);
    // Nothing was stopped: the session goes on, the phones' server keeps its token.
    EXPECT_TRUE(f.app->state<remote_screen::support::SupportState>().active);
    EXPECT_FALSE(f.app->state<presence::PresenceState>().stopping);
    EXPECT_EQ(f.lan_info()["token"], f.lan_token);
    EXPECT_TRUE(f.bridge_answers_health());
    // Nor was the installer's private folder left behind.
    EXPECT_TRUE(std::filesystem::is_empty(f.core.data_dir() / "local" / "update"));
}

TEST(InstallFailure, AnInstallerThatDoesNotStartBringsBackWhatTheStopEnded) {
    Working f;
    f.sim.programs.fail_with("Exec format error");
    EXPECT_EQ(f.update_now_text(), "the installer could not be started: Exec format error");
    EXPECT_FALSE(f.app->state<desktop::Shared>().exiting);
    EXPECT_EQ(f.sim.control.exit_code(), std::nullopt);

    // The stop did run: the support session has ended, and the page hears so.
    EXPECT_FALSE(f.app->state<remote_screen::support::SupportState>().active);
    const auto lines = f.take_lines();
    const auto hud = told(lines, "zm-support-hud-state");
    ASSERT_FALSE(hud.empty());
    EXPECT_EQ(hud.back()["active"], false);

    // The LAN server runs again, as its switch says, and the page hears it.
    EXPECT_EQ(f.lan_info().is_null(), false);
    const auto remote_state = told(lines, "zm-remote-state");
    ASSERT_FALSE(remote_state.empty());
    EXPECT_EQ(remote_state.back()["lan"]["running"], true);

    // Presence answers on its port again and shares the game once more.
    EXPECT_EQ(f.app->state<presence::PresenceState>().bridge_port, f.bridge_port);
    EXPECT_TRUE(f.bridge_answers_health());
    const auto presence = told(lines, "zm-desktop-presence");
    ASSERT_EQ(presence.size(), 1u);
    EXPECT_EQ(presence[0], Json::parse(GAME));
    EXPECT_TRUE(f.app->state<presence::PresenceState>().worker_running);
    f.sim.desktop_windows.set_windows({});
    f.sim.processes.set_processes({});
    // The worker looks again at its next tick: the game has gone.
    std::vector<Json> later;
    EXPECT_TRUE(eventually([&] {
        f.sim.clock.advance(presence::PRESENCE_TICK_INTERVAL);
        for (auto& detail : told(f.take_lines(), "zm-desktop-presence")) later.push_back(std::move(detail));
        return !later.empty();
    }));
    EXPECT_EQ(later, std::vector<Json>{nullptr});
}

}  // namespace
}  // namespace zm::update::testing
