// The background task on the simulated clock: when it looks at the feed, and when a waiting
// update may install.
#include <atomic>

#include <gtest/gtest.h>

#include "app/quit.hpp"
#include "desktop/shared.hpp"
#include "remote/commands.hpp"
#include "remote/held_input.hpp"
#include "update/update_state.hpp"
#include "update/updates.hpp"
#include "update_fixture.hpp"

namespace zm::update::testing {
namespace {

using std::chrono::milliseconds;
using Waits = std::vector<milliseconds>;

const std::string PACKAGE = "#!/bin/sh\nexit 0\n";
constexpr milliseconds MINUTE{60'000};
constexpr milliseconds SIX_HOURS{21'600'000};

bool has_wait(UpdateFixture& f, milliseconds at) {
    return eventually([&] { return std::ranges::count(f.sim.clock.waits(), at) == 1; });
}
void advance(UpdateFixture& f, milliseconds by) {
    f.on_loop([&] { f.sim.clock.advance(by); });
}
bool updated_pending(UpdateFixture& f) {
    return f.app->state<update::UpdateState>().pending_update.with(
        [](const auto& slot) { return slot.has_value(); });
}

TEST(BackgroundUpdates, FirstLookAMinuteAfterStartThenSixHoursAfterEachPassEnds) {
    UpdateFixture f;
    f.feed.answer("/desktop/latest.json", {.status = 204});
    ASSERT_TRUE(f.setup());
    ASSERT_TRUE(has_wait(f, MINUTE));
    advance(f, MINUTE - milliseconds(1));
    EXPECT_EQ(f.feed.count("/desktop/latest.json"), 0u);
    EXPECT_EQ(f.sim.clock.waits(), Waits{MINUTE});
    advance(f, milliseconds(1));
    ASSERT_TRUE(has_wait(f, MINUTE + SIX_HOURS));
    EXPECT_EQ(f.feed.count("/desktop/latest.json"), 1u);

    // A pass that fails (the feed is gone) changes nothing of the rhythm.
    f.feed.answer("/desktop/latest.json", {.status = 500});
    advance(f, SIX_HOURS);
    ASSERT_TRUE(has_wait(f, MINUTE + 2 * SIX_HOURS));
    EXPECT_EQ(f.feed.count("/desktop/latest.json"), 2u);
}

TEST(BackgroundUpdates, AWaitingCheckLeavesEveryTaskThreadToTheCommands) {
    UpdateFixture f;
    ASSERT_TRUE(f.setup());
    ASSERT_TRUE(has_wait(f, MINUTE));
    // As many tasks as the runtime has task threads (four), each waiting for all the others:
    // they meet only if the waiting update check holds none of those threads.
    constexpr int TASK_THREADS = 4;
    std::atomic<int> arrived{0};
    std::atomic<int> met{0};
    std::vector<std::future<void>> done;
    for (int i = 0; i < TASK_THREADS; ++i) {
        auto promise = std::make_shared<std::promise<void>>();
        done.push_back(promise->get_future());
        f.app->runtime().spawn([&, promise] {
            ++arrived;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (arrived < TASK_THREADS && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(milliseconds(1));
            if (arrived == TASK_THREADS) ++met;
            promise->set_value();
        });
    }
    for (auto& one : done) one.wait();
    EXPECT_EQ(met, TASK_THREADS);
    EXPECT_EQ(f.sim.clock.waits(), Waits{MINUTE});
}

TEST(BackgroundUpdates, QuitEndsAWaitingCheckAtOnce) {
    UpdateFixture f;
    ASSERT_TRUE(f.setup());
    ASSERT_TRUE(has_wait(f, MINUTE));
    f.on_loop([&] { app::quit_app(*f.app); });
    EXPECT_TRUE(eventually([&] { return f.sim.clock.waits().empty(); }));
    EXPECT_EQ(f.sim.control.exit_code(), 0);
}

TEST(BackgroundUpdates, AnUpdateWaitsWhileTheWindowIsSeenAndInstallsThreeSecondsAfterItIsClosed) {
    UpdateFixture f;
    f.publish("1.11.0", PACKAGE);
    ASSERT_TRUE(f.setup());
    ASSERT_TRUE(f.main().is_visible());
    // PC Remote holds a button down for a phone; an install must not leave it down.
    ASSERT_TRUE(f.on_loop([&] { return remote::remote_set_enabled(*f.app, "main", true).has_value(); }));
    ASSERT_TRUE(remote::press_client_button(*f.app, "cloud", "left", {}));
    f.sim.input.clear();

    advance(f, MINUTE);
    ASSERT_TRUE(has_wait(f, MINUTE + SIX_HOURS));
    EXPECT_TRUE(updated_pending(f));
    EXPECT_EQ(f.feed.count("/pkg"), 1u);

    // Minimised still counts as seen.
    f.on_loop([&] { f.main().minimize(); });
    advance(f, SIX_HOURS);
    ASSERT_TRUE(has_wait(f, MINUTE + 2 * SIX_HOURS));
    EXPECT_TRUE(updated_pending(f));
    EXPECT_EQ(f.feed.count("/pkg"), 1u) << "a pass with an update waiting makes no request";
    EXPECT_TRUE(f.sim.programs.started().empty());
    f.on_loop([&] { f.main().restore(); });

    ASSERT_TRUE(
        f.on_loop([&] { return f.main().fire({.kind = shell::WindowEvent::Kind::close_requested}); }));
    const milliseconds closed = f.sim.clock.elapsed();
    ASSERT_TRUE(has_wait(f, closed + milliseconds(3000)));
    advance(f, milliseconds(2999));
    EXPECT_TRUE(f.sim.programs.started().empty());
    advance(f, milliseconds(1));
    ASSERT_TRUE(eventually([&] { return f.sim.control.exit_code().has_value(); }));

    EXPECT_EQ(f.sim.control.exit_code(), 0);
    EXPECT_TRUE(f.marker_present());
    EXPECT_TRUE(f.app->state<desktop::Shared>().exiting);
    const auto started = f.sim.programs.started();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].content, PACKAGE);
    // The held button was let go once the installer ran, before the process ended.
    const auto batches = f.sim.input.batches();
    ASSERT_FALSE(batches.empty());
    const auto lines = f.take_lines();
    const auto position_of = [&](auto match) { return std::ranges::find_if(lines, match) - lines.begin(); };
    const auto position = [&](const char* ev) {
        return position_of([&](const Json& l) { return l.value("ev", "") == ev; });
    };
    const auto release = position_of([](const Json& l) {
        return l.value("ev", "") == "input" && std::ranges::any_of(l["records"], [](const Json& r) {
                   return r.value("kind", "") == "mouse" && r.value("flags", 0) == 4;  // left button up
               });
    });
    EXPECT_LT(position("installer"), release);
    EXPECT_LT(release, position("exit"));
    EXPECT_LT(position("window_state_save"), position("installer"));
}

TEST(BackgroundUpdates, AWindowShownAgainWithinTheDelayKeepsTheUpdateWaiting) {
    UpdateFixture f;
    f.publish("1.11.0", PACKAGE);
    ASSERT_TRUE(f.setup());
    advance(f, MINUTE);
    ASSERT_TRUE(has_wait(f, MINUTE + SIX_HOURS));
    ASSERT_TRUE(
        f.on_loop([&] { return f.main().fire({.kind = shell::WindowEvent::Kind::close_requested}); }));
    ASSERT_TRUE(has_wait(f, MINUTE + milliseconds(3000)));
    f.on_loop([&] { f.main().set_shown(true); });
    advance(f, milliseconds(3000));
    ASSERT_TRUE(eventually([&] { return f.sim.clock.waits() == Waits{MINUTE + SIX_HOURS}; }));
    EXPECT_TRUE(updated_pending(f));
    EXPECT_TRUE(f.sim.programs.started().empty());
}

TEST(BackgroundUpdates, WithoutAMainWindowTheUpdateInstallsAtOnce) {
    UpdateFixture f;
    f.publish("1.11.0", PACKAGE);
    // No set-up: the task alone, with no window at all.
    start_update_check_loop(*f.app);
    ASSERT_TRUE(has_wait(f, MINUTE));
    advance(f, MINUTE);
    ASSERT_TRUE(eventually([&] { return f.sim.control.exit_code().has_value(); }));
    EXPECT_EQ(f.sim.programs.started().size(), 1u);
    EXPECT_TRUE(f.marker_present());
}

TEST(BackgroundUpdates, AFailedUnattendedInstallRemovesTheMarkerAndDropsTheUpdate) {
    UpdateFixture f;
    f.publish("1.11.0", PACKAGE);
    ASSERT_TRUE(f.setup());
    f.sim.programs.fail_with("No such file or directory");
    f.on_loop([&] { f.main().set_shown(false); });
    advance(f, MINUTE);
    ASSERT_TRUE(has_wait(f, MINUTE + SIX_HOURS));
    EXPECT_FALSE(f.marker_present());
    EXPECT_FALSE(updated_pending(f));
    EXPECT_FALSE(f.app->state<desktop::Shared>().exiting);
    EXPECT_EQ(f.sim.control.exit_code(), std::nullopt);
    // The next pass fetches the release again.
    f.sim.programs.fail_with("");
    advance(f, SIX_HOURS);
    ASSERT_TRUE(eventually([&] { return f.sim.control.exit_code().has_value(); }));
    EXPECT_EQ(f.feed.count("/pkg"), 2u);
}

TEST(BackgroundUpdates, UpdateNowInstallsAWaitingUpdateAtOnceWithTheWindowShown) {
    UpdateFixture f;
    f.publish("1.11.0", PACKAGE);
    ASSERT_TRUE(f.setup());
    advance(f, MINUTE);
    ASSERT_TRUE(has_wait(f, MINUTE + SIX_HOURS));
    ASSERT_TRUE(updated_pending(f));
    EXPECT_EQ(f.update_now_text(), "");
    EXPECT_EQ(f.sim.programs.started().size(), 1u);
    EXPECT_EQ(f.feed.count("/desktop/latest.json"), 1u);
    EXPECT_FALSE(f.marker_present());
}

}  // namespace
}  // namespace zm::update::testing
