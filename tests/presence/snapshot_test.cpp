#include "presence/snapshot.hpp"

#include <gtest/gtest.h>

namespace zm::presence {
namespace {

using namespace std::chrono_literals;
using Time = platform::Clock::MonotonicTime;

TEST(PresenceSnapshot, AFreshStateIsTheDefaultSnapshot) {
    PresenceState state;
    EXPECT_EQ(dump(build_presence_snapshot(state, Time{} + 1h)),
              R"({"config":{"enabled":false,"allowedApps":[],"hiddenApps":[],"customRules":[]},)"
              R"("current":null,"preview":null,"detectedApps":[],"recentApps":[],"browserConnected":false,)"
              R"("bridgePort":0})");
}

TEST(PresenceSnapshot, BrowserContactAndReportAgeAreJudgedAtTheirBoundaries) {
    PresenceState state;
    const Time contact = Time{} + 10s;
    state.last_bridge_contact.set(contact);
    state.browser_report.set(BrowserMediaReport{.site = "YouTube", .kind = "watch", .received_at = contact});
    const auto at = [&](auto age) { return build_presence_snapshot(state, contact + age); };

    EXPECT_EQ(at(25s)["browserSite"], "YouTube");
    EXPECT_FALSE(at(25s + 1ns).contains("browserSite"));
    EXPECT_EQ(at(60s)["browserConnected"], true);
    EXPECT_EQ(at(60s + 1ns)["browserConnected"], false);
}

TEST(PresenceSnapshot, ActivitiesAndRowsKeepTheirDeclaredKeys) {
    PresenceState state;
    state.current.set(PresenceActivity{.kind = "game", .name = "Hades", .app_id = "hades.exe"});
    auto media = std::make_shared<PresenceActivity>(PresenceActivity{
        .kind = "music", .name = "Spotify", .detail = "Song", .app_id = "spotify.exe", .icon = "data:x"});
    state.preview.set(
        PresenceActivity{.kind = "game", .name = "Hades", .app_id = "hades.exe", .secondary = media});
    state.detected_apps.set(
        {DetectedApp{.exe = "hades.exe", .name = "Hades", .kind = "game", .shared = true}});
    state.recent_apps.set({RecentAppHint{"hades.exe", "Hades", "game"}});
    state.bridge_port = 47831;

    const std::string text = dump(build_presence_snapshot(state, Time{}));
    EXPECT_NE(text.find(R"("current":{"kind":"game","name":"Hades","detail":"","appId":"hades.exe"},)"),
              std::string::npos)
        << text;
    EXPECT_NE(
        text.find(R"("secondary":{"kind":"music","name":"Spotify","detail":"Song","appId":"spotify.exe",)"
                  R"("icon":"data:x"}})"),
        std::string::npos)
        << text;
    EXPECT_NE(
        text.find(R"("detectedApps":[{"exe":"hades.exe","name":"Hades","kind":"game","detail":"",)"
                  R"("inCatalog":false,"shared":true,"allowed":false,"hidden":false,"isForeground":false,)"
                  R"("isMedia":false}],"recentApps":[{"exe":"hades.exe","label":"Hades","kind":"game"}],)"),
        std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with(R"("bridgePort":47831})")) << text;
}

TEST(PresenceActivity, EqualityFollowsTheSecondaryChain) {
    const auto song = [](std::string detail) {
        return std::make_shared<PresenceActivity>(
            PresenceActivity{.kind = "music", .name = "S", .detail = detail});
    };
    const PresenceActivity a{.kind = "game", .name = "G", .secondary = song("one")};
    PresenceActivity b = a;
    EXPECT_EQ(a, b);
    b.secondary = song("one");
    EXPECT_EQ(a, b);
    b.secondary = song("two");
    EXPECT_NE(a, b);
    b.secondary = nullptr;
    EXPECT_NE(a, b);
    b = a;
    b.icon = "data:y";
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace zm::presence
