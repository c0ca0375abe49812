#include "presence/scan.hpp"

#include <gtest/gtest.h>

#include "presence/presence_fixture.hpp"
#include "presence/presence_state.hpp"

namespace zm::presence {
namespace {

using testing::PresenceFixture;
using testing::Win;

constexpr std::string_view CS2 = R"({"kind":"game","name":"Counter-Strike 2","detail":"","appId":"cs2.exe"})";

BrowserMediaReport report(std::string site, std::string title, std::string artist,
                          platform::Clock::MonotonicTime at) {
    return {.site = std::move(site),
            .kind = "watch",
            .title = std::move(title),
            .artist = std::move(artist),
            .app_id = "",
            .icon = std::nullopt,
            .received_at = at};
}

TEST(DesktopScan, SharesTheGameBehindTheEditorOnceAndListsBoth) {
    PresenceFixture f;
    f.configure(true);
    f.show(
        {{"code.exe", "main.rs - my-project - Visual Studio Code", true}, {"cs2.exe", "Counter-Strike 2"}});

    scan_presence(*f.app, true);
    EXPECT_EQ(f.events(), std::vector<std::string>{std::string(CS2)});
    EXPECT_EQ(
        f.detected(),
        R"([{"exe":"cs2.exe","name":"Counter-Strike 2","kind":"game","detail":"","inCatalog":true,)"
        R"("shared":true,"allowed":false,"hidden":false,"isForeground":false,"isMedia":false},)"
        R"({"exe":"code.exe","name":"Visual Studio Code","kind":"app","detail":"my-project","inCatalog":true,)"
        R"("shared":true,"allowed":false,"hidden":false,"isForeground":true,"isMedia":false}])");
    EXPECT_EQ(f.recent(), R"([{"exe":"code.exe","label":"Visual Studio Code","kind":"app"}])");
    EXPECT_EQ(dump(f.build().at("current")), CS2);

    scan_presence(*f.app, true);
    EXPECT_TRUE(f.events().empty());
}

TEST(DesktopScan, ChoosesByPriorityThenByPlaceOnScreen) {
    struct Case {
        const char* name;
        std::vector<Win> windows;
        std::vector<std::string> allowed;
        std::string_view preview_app_id;  // empty: no preview
    };
    const std::vector<Case> cases = {
        {"game in front beats app behind",
         {{"dota2.exe", "Dota 2", true}, {"code.exe", "x"}},
         {},
         "dota2.exe"},
        {"game behind beats app in front",
         {{"code.exe", "x", true}, {"dota2.exe", "Dota 2"}},
         {},
         "dota2.exe"},
        {"two apps behind: the higher one", {{"cursor.exe", "x"}, {"code.exe", "y"}}, {}, "cursor.exe"},
        {"two apps behind, other way up", {{"code.exe", "y"}, {"cursor.exe", "x"}}, {}, "code.exe"},
        {"unknown program is never shared", {{"mytool.exe", "Tool", true}}, {}, ""},
        {"an allowed unknown program is", {{"mytool.exe", "Tool", true}}, {"mytool.exe"}, "mytool.exe"},
        {"a browser is not shared unless allowed", {{"firefox.exe", "Page", true}}, {}, ""},
        {"an allowed browser in front counts as an app in front",
         {{"firefox.exe", "Page", true}, {"code.exe", "x"}},
         {"firefox.exe"},
         "firefox.exe"},
        {"an allowed browser behind loses to an app behind",
         {{"firefox.exe", "Page"}, {"code.exe", "x"}},
         {"firefox.exe"},
         "code.exe"},
        {"a media player in front loses to an app behind",
         {{"spotify.exe", "Song", true}, {"code.exe", "x"}},
         {},
         "code.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PresenceFixture f;
        f.configure(true, c.allowed);
        f.show(c.windows);
        scan_presence(*f.app, false);
        const auto preview = f.build().at("preview");
        if (c.preview_app_id.empty()) {
            EXPECT_TRUE(preview.is_null()) << dump(preview);
        } else {
            EXPECT_EQ(preview.value("appId", ""), c.preview_app_id);
        }
    }
}

TEST(DesktopScan, HiddenProgramsAreListedButNeverShared) {
    PresenceFixture f;
    f.configure(true, {}, {"cs2"});
    f.show({{"code.exe", "x", true}, {"cs2.exe", "Counter-Strike 2"}});
    scan_presence(*f.app, true);
    EXPECT_EQ(f.build().at("preview").value("appId", ""), "code.exe");
    const auto rows = f.build().at("detectedApps");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].value("exe", ""), "cs2.exe");
    EXPECT_TRUE(rows[0].value("hidden", false));
    EXPECT_FALSE(rows[0].value("shared", true));
}

TEST(DesktopScan, KeepsOnlyWindowsATaskbarWouldShow) {
    PresenceFixture f;
    f.configure(true);
    platform::WindowFacts tool{}, owned{}, cloaked{}, withdrawn{};
    tool.tool_window = true;
    owned.owned = true;
    cloaked.cloaked = true;
    withdrawn.visible = false;
    f.show({
        {"dota2.exe", "Dota 2", false, tool},
        {"eldenring.exe", "Elden Ring", false, owned},
        {"r5apex.exe", "Apex", false, cloaked},
        {"overwatch.exe", "Overwatch", false, withdrawn},
        {"rocketleague.exe", "  ", false},
        {"code.exe", "x", true},
    });
    scan_presence(*f.app, false);
    const auto rows = f.build().at("detectedApps");
    ASSERT_EQ(rows.size(), 1u) << dump(rows);
    EXPECT_EQ(rows[0].value("exe", ""), "code.exe");
}

TEST(DesktopScan, ProgramsWithoutTheExeEndingAreNamedWithIt) {
    PresenceFixture f;
    f.configure(true, {"firefox.exe"});
    f.show({{"firefox", "Start page", true}, {"code", "a - proj - Visual Studio Code"}, {"cs2.exe", "CS"}});
    scan_presence(*f.app, false);
    const auto snapshot = f.build();
    std::vector<std::string> rows;
    for (const auto& row : snapshot.at("detectedApps"))
        rows.push_back(row.value("exe", "") + "|" + row.value("name", "") + "|" + row.value("kind", ""));
    EXPECT_EQ(rows, (std::vector<std::string>{"cs2.exe|Counter-Strike 2|game", "firefox.exe|Firefox|app",
                                              "code.exe|Visual Studio Code|app"}));
}

TEST(DesktopScan, AGroupTakesTheForegroundFromAnyOfItsWindowsAndTheFirstTitleThereIs) {
    PresenceFixture f;
    f.configure(true);
    f.show({{"cs2.exe", "", true}, {"code.exe", "x"}, {"cs2.exe", "Counter-Strike 2"}});
    scan_presence(*f.app, false);
    const auto rows = f.build().at("detectedApps");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].value("exe", ""), "cs2.exe");
    EXPECT_TRUE(rows[0].value("isForeground", false));
    EXPECT_FALSE(rows[1].value("isForeground", true));

    // An untitled foreground window keeps the title its program's other window gave.
    f.show({{"code.exe", "a - proj - Visual Studio Code"}, {"code.exe", "", true}});
    scan_presence(*f.app, false);
    EXPECT_EQ(f.build().at("detectedApps")[0].value("detail", ""), "proj");
    EXPECT_TRUE(f.build().at("detectedApps")[0].value("isForeground", false));
}

TEST(DesktopScan, TheSecureDesktopWithdrawsTheActivityOnce) {
    PresenceFixture f;
    f.configure(true);
    f.show({{"cs2.exe", "Counter-Strike 2", true}});
    scan_presence(*f.app, true);
    ASSERT_EQ(f.events().size(), 1u);
    const std::string recent = f.recent();

    f.sim.secure_desktop.set_shown(true);
    scan_presence(*f.app, true);
    scan_presence(*f.app, true);
    EXPECT_EQ(f.events(), std::vector<std::string>{"null"});
    EXPECT_TRUE(f.build().at("preview").is_null());
    EXPECT_EQ(f.detected(), "[]");
    EXPECT_EQ(f.recent(), recent);
}

TEST(DesktopScan, ABrowserReportIsFreshForExactlyTwentyFiveSeconds) {
    PresenceFixture f;
    f.configure(true);
    f.show({});
    f.app->state<presence::PresenceState>().browser_report.set(
        report("YouTube", "Song", "Band", f.sim.clock.monotonic_now()));
    f.sim.clock.advance(std::chrono::seconds(25));
    scan_presence(*f.app, false);
    EXPECT_EQ(f.preview(), R"({"kind":"watch","name":"YouTube","detail":"Song — Band","appId":"youtube"})");
    EXPECT_EQ(f.detected(),
              R"([{"exe":"youtube","name":"YouTube","kind":"watch","detail":"Song — Band","inCatalog":true,)"
              R"("shared":true,"allowed":false,"hidden":false,"isForeground":false,"isMedia":true}])");

    f.sim.clock.advance(std::chrono::nanoseconds(1));
    scan_presence(*f.app, false);
    EXPECT_EQ(f.preview(), "null");
    EXPECT_EQ(f.detected(), "[]");
    EXPECT_FALSE(f.app->state<presence::PresenceState>().browser_report.get().has_value());
}

TEST(DesktopScan, ABrowsersOwnSessionGivesWayToItsReport) {
    for (const char* player : {"chrome", "chromium", "org.mozilla.firefox"}) {
        SCOPED_TRACE(player);
        PresenceFixture f;
        f.configure(true);
        f.show({});
        f.sim.media_sessions.set_players({{.app_id = player, .title = "Clip", .artist = "Channel"}}, 0);
        f.app->state<presence::PresenceState>().browser_report.set(
            report("YouTube", "Song", "Band", f.sim.clock.monotonic_now()));
        scan_presence(*f.app, false);
        EXPECT_EQ(
            f.detected(),
            R"([{"exe":"youtube","name":"YouTube","kind":"watch","detail":"Song — Band","inCatalog":true,)"
            R"("shared":true,"allowed":false,"hidden":false,"isForeground":false,"isMedia":true}])");
    }
}

TEST(DesktopScan, MediaJoinsTheAppOrStandsAlone) {
    struct Case {
        const char* name;
        std::vector<Win> windows;
        std::string report_app_id;
        std::string preview;
    };
    const std::vector<Case> cases = {
        {"a game with a report carries it as secondary",
         {{"cs2.exe", "Counter-Strike 2", true}},
         "",
         R"({"kind":"game","name":"Counter-Strike 2","detail":"","appId":"cs2.exe","secondary":)"
         R"({"kind":"watch","name":"YouTube","detail":"Song — Band","appId":"youtube"}})"},
        {"a report of the game itself leaves the game alone",
         {{"cs2.exe", "Counter-Strike 2", true}},
         "CS2.EXE",
         std::string(CS2)},
        {"a media player gives way to the report",
         {{"spotify.exe", "Spotify", true}},
         "",
         R"({"kind":"watch","name":"YouTube","detail":"Song — Band","appId":"youtube"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PresenceFixture f;
        f.configure(true);
        f.show(c.windows);
        auto r = report("YouTube", "Song", "Band", f.sim.clock.monotonic_now());
        r.app_id = c.report_app_id;
        f.app->state<presence::PresenceState>().browser_report.set(r);
        scan_presence(*f.app, false);
        EXPECT_EQ(f.preview(), c.preview);
    }
}

TEST(DesktopScan, ListsAtMostTwentyFourProgramsGamesFirst) {
    PresenceFixture f;
    f.configure(true);
    std::vector<Win> windows;
    for (int i = 0; i < 25; ++i) windows.push_back({"tool" + std::to_string(i) + ".exe", "t"});
    for (const char* game : {"cs2.exe", "dota2.exe", "r5apex.exe", "overwatch.exe", "eldenring.exe"})
        windows.push_back({game, "g"});
    f.show(windows);
    scan_presence(*f.app, false);
    const auto rows = f.build().at("detectedApps");
    ASSERT_EQ(rows.size(), 24u);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(rows[i].value("kind", ""), "game") << i;
    EXPECT_EQ(rows[5].value("exe", ""), "tool0.exe");
    EXPECT_EQ(rows[23].value("exe", ""), "tool18.exe");
}

TEST(DesktopScan, WithoutSharingTheSharedActivityIsLeftAlone) {
    PresenceFixture f;
    f.configure(true);
    f.show({{"cs2.exe", "Counter-Strike 2", true}});
    scan_presence(*f.app, true);
    (void)f.events();
    f.show({{"dota2.exe", "Dota 2", true}});
    scan_presence(*f.app, false);
    EXPECT_TRUE(f.events().empty());
    EXPECT_EQ(dump(f.build().at("current")), CS2);
    EXPECT_EQ(f.build().at("preview").value("appId", ""), "dota2.exe");
}

TEST(DesktopScan, IconsAreReadOncePerProgram) {
    PresenceFixture f;
    f.configure(true);
    f.sim.program_info.set_icon("/usr/bin/cs2.exe",
                                {16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 200), std::nullopt});
    f.show({{"cs2.exe", "Counter-Strike 2", true}});
    scan_presence(*f.app, true);
    scan_presence(*f.app, true);
    EXPECT_EQ(f.sim.program_info.icon_reads(), 1u);
    const auto events = f.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].find(R"("icon":"data:image/png;base64,)"), std::string::npos);
}

}  // namespace
}  // namespace zm::presence
