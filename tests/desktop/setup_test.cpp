#include "app/setup.hpp"

#include <gtest/gtest.h>

#include "app/quit.hpp"
#include "desktop/shared.hpp"
#include "shell_fixture.hpp"

namespace zm::desktop {
namespace {

using SetupResult = std::expected<void, std::string>;

TEST(Setup, FailsOnlyWhenTheWindowOrTheTrayCannotBeBuilt) {
    {
        testing::ShellFixture shell;
        shell.sim.windows.fail_with("no display");
        EXPECT_EQ(shell.setup(), SetupResult(std::unexpected("no display")));
    }
    {
        testing::ShellFixture shell;
        shell.sim.tray.fail_with("no tray");
        EXPECT_EQ(shell.setup(), SetupResult(std::unexpected("no tray")));
        EXPECT_FALSE(shell.sim.tray.created());
    }
    {
        // Start at login and toasts failing are side work: the set-up goes on.
        testing::ShellFixture shell;
        shell.sim.autostart.fail_with("denied");
        EXPECT_TRUE(shell.setup());
        EXPECT_TRUE(shell.sim.tray.created());
        EXPECT_FALSE(std::filesystem::exists(shell.data_dir() / "autostart-set"));
    }
}

TEST(Setup, OnlyAnExplicitExitOrAnExitUnderWayEndsTheLoop) {
    testing::ShellFixture shell;
    using Kind = shell::RunEvent::Kind;
    const shell::RunEvent last_window_gone{.kind = Kind::exit_requested, .exit_code = std::nullopt};
    const shell::RunEvent explicit_exit{.kind = Kind::exit_requested, .exit_code = 0};
    const shell::RunEvent other{.kind = Kind::other, .exit_code = std::nullopt};
    EXPECT_TRUE(app::on_run_event(*shell.app, last_window_gone));
    EXPECT_FALSE(app::on_run_event(*shell.app, explicit_exit));
    EXPECT_FALSE(app::on_run_event(*shell.app, other));
    shell.app->state<desktop::Shared>().exiting = true;
    EXPECT_FALSE(app::on_run_event(*shell.app, last_window_gone));
}

TEST(Setup, ToastClicksAndLaterLaunchesReachTheDeepLinks) {
    testing::ShellFixture shell;
    ASSERT_TRUE(shell.setup());
    shell.on_loop([&] { shell.main().hide(); });
    shell.take_lines();
    shell.on_loop([&] { shell.sim.notifier.activate("zolmar://act?a=done&t=k&to=/m"); });
    auto lines = shell.take_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(
        lines[0]["script"],
        R"(window.dispatchEvent(new CustomEvent('zm-desktop-act',{detail:{"action":"done","to":"/m","token":"k"}})))");
    shell.on_loop([&] { shell.sim.single_instance.second_launch({"zolmar-desktop"}, "/"); });
    EXPECT_TRUE(shell.main().is_visible());
}

TEST(Quit, AfterTheQuitBeganACloseIsNoLongerIntercepted) {
    testing::ShellFixture shell;
    ASSERT_TRUE(shell.setup());
    EXPECT_TRUE(shell.on_loop(
        [&] { return shell.main().fire({.kind = shell::WindowEvent::Kind::close_requested}); }));
    shell.on_loop([&] { app::quit_app(*shell.app); });
    EXPECT_TRUE(shell.app->state<desktop::Shared>().exiting);
    EXPECT_EQ(shell.sim.control.exit_code(), 0);
    const int saves = shell.sim.window_state.saves();
    EXPECT_FALSE(shell.on_loop(
        [&] { return shell.main().fire({.kind = shell::WindowEvent::Kind::close_requested}); }));
    EXPECT_EQ(shell.sim.window_state.saves(), saves);
}

}  // namespace
}  // namespace zm::desktop
