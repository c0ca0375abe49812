#include <gtest/gtest.h>

#include <functional>

#include "desktop/shell_fixture.hpp"
#include "popup/notify.hpp"
#include "popup/popup_commands.hpp"
#include "popup/popup_prefs.hpp"
#include "popup/popup_state.hpp"
#include "popup/popup_window.hpp"

namespace zm::popup {
namespace {

// The error text of a result, or "ok".
template <class T>
std::string error_of(const std::expected<T, std::string>& result) {
    return result ? "ok" : result.error();
}

// Handlers check the calling window themselves, whatever the permission table lets through.
TEST(PopupCommands, EachServesItsOwnWindowOnly) {
    desktop::testing::ShellFixture shell;
    App& app = *shell.app;
    ASSERT_TRUE(shell.on_loop([&] { return notify(app, "main", {.title = "kept", .body = ""}); }));
    const auto queue = [&] { return dump(popup_payload_snapshot(app)); };
    const std::string before = queue();
    (void)shell.take_lines();

    const std::function<std::string(std::string_view)> popup_commands[] = {
        [&](std::string_view w) { return error_of(popup_ready(app, w)); },
        [&](std::string_view w) { return error_of(popup_action(app, w, "p1", "open", std::nullopt)); },
        [&](std::string_view w) { return error_of(popup_dismiss(app, w, "p1")); },
        [&](std::string_view w) { return error_of(popup_resize(app, w, 300)); },
        [&](std::string_view w) { return error_of(popup_hide(app, w)); },
    };
    const std::function<std::string(std::string_view)> main_commands[] = {
        [&](std::string_view w) { return error_of(notify(app, w, {.title = "new", .body = ""})); },
        [&](std::string_view w) {
            return error_of(set_popup_prefs(app, w, {.desktop_style = "native"}, true));
        },
    };
    for (std::string_view window : {"main", "support-hud", "Popup-note", ""})
        for (const auto& command : popup_commands)
            EXPECT_EQ(shell.on_loop([&] { return command(window); }), "forbidden") << window;
    for (std::string_view window : {"popup-note", "support-hud", "Main", ""})
        for (const auto& command : main_commands)
            EXPECT_EQ(shell.on_loop([&] { return command(window); }), "forbidden") << window;
    EXPECT_EQ(queue(), before);
    EXPECT_EQ(app.state<popup::PopupState>().prefs.get(), PopupPrefs{});
    EXPECT_EQ(app.state<popup::PopupState>().requested_height.get(), POPUP_START_HEIGHT);
    EXPECT_FALSE(app.state<popup::PopupState>().page_ready);
    EXPECT_FALSE(std::filesystem::exists(shell.data_dir() / POPUP_PREFS_FILE));
    EXPECT_EQ(shell.take_lines(), std::vector<Json>{});
}

}  // namespace
}  // namespace zm::popup
