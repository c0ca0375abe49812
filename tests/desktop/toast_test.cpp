#include "desktop/toast.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.hpp"
#include "shell_fixture.hpp"

namespace zm::desktop {
namespace {

NoteButton button(std::string action, std::string title, std::string token = "tk") {
    return {std::move(action), std::move(title), std::move(token)};
}

Note note(std::string kind, bool quiet, std::vector<NoteButton> buttons = {}) {
    Note n;
    n.title = "T";
    n.body = "B";
    n.kind = std::move(kind);
    n.quiet = quiet;
    n.buttons = std::move(buttons);
    return n;
}

TEST(Toast, ControlCharactersCannotBreakTheDocument) {
    Note n = note("", false, {button("done", "D\x01one")});
    n.title = std::string("a\x01\x1F\tb\nc\r", 8) + std::string(1, '\0') + "\xEF\xBF\xBF";
    n.body = "ok\x0B";
    const shell::Toast toast = make_toast(n);
    EXPECT_EQ(toast.title, "a\tb\nc\r");
    EXPECT_EQ(toast.body, "ok");
    EXPECT_NE(toast.document.find("<text>a\tb\nc\r</text><text>ok</text>"), std::string::npos);
    EXPECT_NE(toast.document.find("content=\"Done\""), std::string::npos);
}

TEST(Toast, PlainFieldsSayWhatTheDocumentSays) {
    Note n = note("ask", true);
    n.tag = "n-1";
    n.route = "/f/1";
    shell::Toast toast = make_toast(n);
    EXPECT_EQ(toast.launch_link, "zolmar://open?to=%2Ff%2F1");
    ASSERT_EQ(toast.actions.size(), 1u);
    EXPECT_EQ(toast.actions[0].label, "Open");
    EXPECT_EQ(toast.actions[0].link, toast.launch_link);
    EXPECT_EQ(toast.sound, shell::Toast::Sound::silent);
    EXPECT_TRUE(toast.urgent);
    EXPECT_EQ(toast.tag, "n-1");
    EXPECT_EQ(toast.group, "zolmar");

    toast = make_toast(note("", false, {button("later", "Later", "t 1")}));
    ASSERT_EQ(toast.actions.size(), 1u);
    EXPECT_EQ(toast.actions[0].link, "zolmar://act?a=later&t=t+1&to=%2F");
    EXPECT_EQ(toast.sound, shell::Toast::Sound::none);
    EXPECT_FALSE(toast.tag.has_value());
    EXPECT_FALSE(toast.group.has_value());
}

TEST(Toast, TheIconIsWrittenOnceAndThenLeftAlone) {
    testing::ShellFixture shell;
    const auto icon = shell.data_dir() / "local" / "notify-icon.png";
    shell.on_loop([&] { register_toast_app_id(*shell.app); });
    const auto written = files::read_all(icon);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->size(), TOAST_ICON_PNG.size());
    EXPECT_EQ(written->substr(1, 3), "PNG");

    ASSERT_TRUE(files::write_atomic(icon, std::string_view("mine")));
    shell.on_loop([&] { register_toast_app_id(*shell.app); });
    EXPECT_EQ(files::read_all(icon), "mine");
}

TEST(Toast, RemovingAddressesTheGroup) {
    testing::ShellFixture shell;
    ASSERT_TRUE(remove_toasts(*shell.app, {"a", "b"}));
    const auto lines = shell.take_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], Json::parse(R"({"ev":"toast_remove","tags":["a","b"],"group":"zolmar"})"));
}

}  // namespace
}  // namespace zm::desktop
