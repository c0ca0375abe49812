#include "presence/worker.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "base/files.hpp"
#include "presence/commands.hpp"
#include "presence/config_file.hpp"
#include "presence/loopback_client.hpp"
#include "presence/presence_fixture.hpp"
#include "presence/presence_state.hpp"
#include "presence/scan.hpp"

namespace zm::presence {
namespace {

using testing::LoopbackClient;
using testing::PresenceFixture;
using namespace std::chrono_literals;

constexpr std::string_view CS2 = R"({"kind":"game","name":"Counter-Strike 2","detail":"","appId":"cs2.exe"})";

PresenceConfigIn switching(bool enabled) {
    PresenceConfigIn in;
    in.enabled = enabled;
    return in;
}

template <class F>
bool eventually(F done) {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(PresenceState, AFreshStateReadsAsNothingYet) {
    PresenceFixture f;
    const auto reply = presence_get_state(*f.app, "main");
    ASSERT_TRUE(reply);
    // Set-up started the bridge on a free port.
    const std::uint16_t port = f.app->state<presence::PresenceState>().bridge_port;
    ASSERT_NE(port, 0);
    EXPECT_EQ(dump(*reply),
              R"({"config":{"enabled":false,"allowedApps":[],"hiddenApps":[],"customRules":[]},)"
              R"("current":null,"preview":null,"detectedApps":[],"recentApps":[],"browserConnected":false,)"
              R"("bridgePort":)" +
                  std::to_string(port) + "}");
    EXPECT_EQ(f.sim.secure_desktop.queries(), 0u);  // no scan
}

TEST(PresenceState, OtherWindowsAreForbiddenAndStartNothing) {
    PresenceFixture f;
    f.configure(true);
    EXPECT_EQ(presence_get_state(*f.app, "popup-note"), std::unexpected(std::string("forbidden")));
    EXPECT_EQ(presence_discover(*f.app, "popup-note"), std::unexpected(std::string("forbidden")));
    EXPECT_FALSE(f.app->state<presence::PresenceState>().worker_running);
    EXPECT_EQ(f.sim.secure_desktop.queries(), 0u);
}

TEST(PresenceState, TheBrowserCountsAsConnectedForExactlySixtySeconds) {
    PresenceFixture f;
    f.app->state<presence::PresenceState>().last_bridge_contact.set(f.sim.clock.monotonic_now());
    f.sim.clock.advance(60s);
    EXPECT_TRUE(f.build().at("browserConnected"));
    f.sim.clock.advance(1ns);
    EXPECT_FALSE(f.build().at("browserConnected"));
}

TEST(PresenceWorker, ScansOncePerTickAndOnlyOneWorkerRuns) {
    PresenceFixture f;
    f.configure(true);
    f.show({{"cs2.exe", "Counter-Strike 2", true}});
    ASSERT_TRUE(presence_get_state(*f.app, "main"));
    ASSERT_TRUE(presence_get_state(*f.app, "main"));
    ASSERT_TRUE(f.sim.clock.wait_for_sleepers(1));
    EXPECT_EQ(f.sim.secure_desktop.queries(), 1u);
    EXPECT_EQ(f.events(), std::vector<std::string>{std::string(CS2)});

    f.sim.clock.advance(PRESENCE_TICK_INTERVAL - 1ns);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(f.sim.secure_desktop.queries(), 1u);
    EXPECT_EQ(f.sim.clock.sleepers(), 1u);

    for (std::size_t tick = 2; tick <= 4; ++tick) {
        f.sim.clock.advance(tick == 2 ? 1ns : PRESENCE_TICK_INTERVAL);
        ASSERT_TRUE(eventually([&] { return f.sim.secure_desktop.queries() == tick; }));
        ASSERT_TRUE(f.sim.clock.wait_for_sleepers(1));
    }
    EXPECT_EQ(f.sim.clock.sleepers(), 1u);
    EXPECT_TRUE(f.events().empty());  // nothing changed
}

TEST(PresenceWorker, DisablingWhileSharedSendsOneNullAndTheWorkerEnds) {
    PresenceFixture f;
    f.configure(true);
    f.show({{"cs2.exe", "Counter-Strike 2", true}});
    start_presence_worker(*f.app);
    ASSERT_TRUE(f.sim.clock.wait_for_sleepers(1));
    ASSERT_EQ(f.events().size(), 1u);

    ASSERT_TRUE(presence_set_config(*f.app, "main", {}, switching(false)));
    EXPECT_EQ(f.events(), std::vector<std::string>{"null"});
    EXPECT_EQ(f.recent(), "[]");
    f.sim.clock.advance(PRESENCE_TICK_INTERVAL);
    EXPECT_TRUE(eventually([&] { return !f.app->state<presence::PresenceState>().worker_running; }));
    EXPECT_TRUE(f.events().empty());

    // Switched on again, sharing starts at once.
    ASSERT_TRUE(presence_set_config(*f.app, "main", {}, switching(true)));
    EXPECT_EQ(f.events(), std::vector<std::string>{std::string(CS2)});
    EXPECT_TRUE(f.app->state<presence::PresenceState>().worker_running);
}

TEST(PresenceWorker, DisablingWithNothingSharedSendsNothing) {
    PresenceFixture f;
    f.configure(true);
    ASSERT_TRUE(presence_set_config(*f.app, "main", {}, switching(false)));
    EXPECT_TRUE(f.events().empty());
}

TEST(PresenceDiscover, WhileDisabledFillsThePreviewWithoutSharing) {
    PresenceFixture f;
    f.show({{"cs2.exe", "Counter-Strike 2", true}});
    const auto reply = presence_discover(*f.app, "main");
    ASSERT_TRUE(reply);
    EXPECT_EQ(dump((*reply)["preview"]), CS2);
    EXPECT_EQ((*reply)["detectedApps"].size(), 1u);
    EXPECT_TRUE((*reply)["current"].is_null());
    EXPECT_TRUE(f.events().empty());
    EXPECT_FALSE(f.app->state<presence::PresenceState>().worker_running);
}

// A scan that decided to share while sharing was on must not share after the user switched it
// off, however the two interleave: the page's last word is always null.
TEST(PresenceWorker, AScanOvertakenByDisablingNeverSharesAfterIt) {
    constexpr int ROUNDS = 200;
    PresenceFixture f;
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE(round);
        f.configure(true);
        f.show({{"cs2.exe", "Counter-Strike 2", true}});
        f.sim.media_sessions.set_mode(sim::SimMediaSessions::Mode::answering);
        presence_tick(*f.app);
        ASSERT_EQ(f.events(), std::vector<std::string>{std::string(CS2)});

        // The next scan sees another game and stops in media collection, about to share it.
        f.show({{"dota2.exe", "Dota 2", true}});
        f.sim.media_sessions.set_mode(sim::SimMediaSessions::Mode::blocking);
        std::thread scan([&] { presence_tick(*f.app); });
        ASSERT_TRUE(f.sim.media_sessions.wait_for_waiting(1));
        f.sim.media_sessions.set_mode(sim::SimMediaSessions::Mode::answering);
        ASSERT_TRUE(presence_set_config(*f.app, "main", {}, switching(false)));
        f.sim.media_sessions.release();
        scan.join();

        EXPECT_EQ(f.events(), std::vector<std::string>{"null"});
        EXPECT_TRUE(f.build().at("current").is_null());
    }
}

TEST(PresenceRefresh, AFloodOfReportsFoldsIntoOneRunningAndOneWaiting) {
    PresenceFixture f;
    f.configure(true);
    f.sim.media_sessions.set_mode(sim::SimMediaSessions::Mode::blocking);
    request_presence_refresh(*f.app);
    ASSERT_TRUE(f.sim.media_sessions.wait_for_waiting(1));
    for (int i = 0; i < 1000; ++i) request_presence_refresh(*f.app);
    f.sim.media_sessions.set_mode(sim::SimMediaSessions::Mode::answering);
    f.sim.media_sessions.release();
    ASSERT_TRUE(eventually([&] { return !f.app->state<presence::PresenceState>().refreshes.get().running; }));
    EXPECT_EQ(f.sim.media_sessions.requests(), 2u);
}

TEST(PresenceStartUp, SettingsWithSharingOnStartTheWorker) {
    desktop::testing::ShellFixture f;
    ASSERT_TRUE(files::write_atomic(f.data_dir() / CONFIG_FILE_NAME,
                                    R"({"enabled":true,"allowedApps":[],"hiddenApps":[],"customRules":[]})"));
    ASSERT_TRUE(f.setup());
    EXPECT_TRUE(f.app->state<presence::PresenceState>().worker_running);
    EXPECT_TRUE(f.sim.clock.wait_for_sleepers(1));
}

TEST(PresenceQuit, ForgetsTheSharedActivitySilentlyAndStartsNothingAfter) {
    PresenceFixture f;
    f.configure(true);
    f.show({{"cs2.exe", "Counter-Strike 2", true}});
    start_presence_worker(*f.app);
    ASSERT_TRUE(f.sim.clock.wait_for_sleepers(1));
    (void)f.events();

    stop_presence(*f.app);
    EXPECT_TRUE(f.build().at("current").is_null());
    f.sim.clock.advance(PRESENCE_TICK_INTERVAL);
    EXPECT_TRUE(eventually([&] { return !f.app->state<presence::PresenceState>().worker_running; }));
    ASSERT_TRUE(presence_get_state(*f.app, "main"));
    EXPECT_FALSE(f.app->state<presence::PresenceState>().worker_running);
    EXPECT_TRUE(f.events().empty());
}

TEST(PresenceQuit, WakesTheBridgeWhichClosesItsPort) {
    PresenceFixture f;
    const auto& presence = f.app->state<presence::PresenceState>();
    const std::uint16_t port = presence.bridge_port;
    ASSERT_NE(port, 0);
    {
        // Answered, so the bridge is back to waiting for the next connection.
        LoopbackClient client(port);
        ASSERT_TRUE(client.send("GET /presence/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        ASSERT_TRUE(client.read_all().starts_with("HTTP/1.1 "));
    }
    stop_presence(*f.app);
    // Nothing here connects until the bridge is over, so the stop's own wake-up ended its wait.
    EXPECT_TRUE(eventually([&] { return !presence.bridge_running; }));
    EXPECT_FALSE(LoopbackClient(port).connected());
}

}  // namespace
}  // namespace zm::presence
