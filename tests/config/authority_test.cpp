#include "config/authority.hpp"

#include <gtest/gtest.h>

#include <set>

#include "config/build_settings.hpp"
#include "desktop/command_table.hpp"

namespace zm::config {
namespace {

const CommandAuthority& authority() {
    static const CommandAuthority built = *build_command_authority("https://zolmar.app");
    return built;
}

TEST(CommandAuthority, TableHoldsFortySixNamesAndEightyFourGrants) {
    const auto& table = authority().grants_by_command();
    std::size_t grants = 0, main = 0;
    for (const auto& [name, row] : table) {
        grants += row.size();
        ASSERT_FALSE(row.empty()) << name;
        const bool for_main = row.front().window_patterns.front().text() == "main";
        main += for_main;
        // A main-window command: local first, then the service's pages; any other: local only.
        ASSERT_EQ(row.size(), for_main ? 2u : 1u) << name;
        EXPECT_TRUE(row[0].page_context.local) << name;
        if (for_main) {
            EXPECT_FALSE(row[1].page_context.local);
            EXPECT_EQ(row[1].page_context.pattern->text(), "https://zolmar.app/*");
        }
        for (const auto& grant : row) {
            EXPECT_EQ(grant.window_patterns.size(), 1u);
            EXPECT_TRUE(grant.webview_patterns.empty());
        }
    }
    EXPECT_EQ(table.size(), 46u);
    EXPECT_EQ(grants, 84u);
    EXPECT_EQ(main, 38u);
    EXPECT_TRUE(authority().denials_by_command().empty());
    EXPECT_TRUE(authority().own_list_present());
}

TEST(CommandAuthority, AgreesWithTheCommandLayer) {
    std::set<std::string_view> granted;
    for (const auto& access : COMMAND_ACCESS) {
        granted.insert(access.command);
        if (access.command == START_DRAGGING) continue;
        const auto* row = desktop::find_command(access.command);
        ASSERT_NE(row, nullptr) << access.command << " is granted but has no command row";
        // The handler serves the same window the table grants (commands for any window sit in main).
        EXPECT_EQ(row->window.empty() ? "main" : row->window, access.window) << access.command;
    }
    for (const auto& row : desktop::command_table())
        EXPECT_TRUE(granted.contains(row.name)) << row.name << " has a command row but no grant";
    EXPECT_EQ(granted.size(), desktop::command_table().size() + 1);
}

TEST(CommandAuthority, PermissionListHoldsAnAllowAndADenyPerCommand) {
    const auto& lists = authority().permission_lists();
    ASSERT_TRUE(lists.contains("__app-acl__"));
    const auto& list = lists.at("__app-acl__").permissions;
    ASSERT_EQ(list.size(), 90u);
    std::set<std::string> ids;
    for (const auto& p : list) ids.insert(p.identifier);
    EXPECT_EQ(ids.size(), 90u);
    for (const auto& id : {"allow-clear-notes", "deny-clear-notes", "allow-remote-screen-audio-chunk",
                           "deny-remote-screen-audio-chunk", "allow-browser-sign-in", "deny-browser-sign-in"})
        EXPECT_TRUE(ids.contains(id)) << id;
    EXPECT_EQ(list[0].identifier, "allow-notify");
    EXPECT_EQ(list[0].allows, std::vector<std::string>{"notify"});
    EXPECT_TRUE(list[0].denies.empty());
    EXPECT_EQ(list[1].identifier, "deny-notify");
    EXPECT_TRUE(list[1].allows.empty());
    EXPECT_EQ(list[1].denies, std::vector<std::string>{"notify"});
    EXPECT_FALSE(ids.contains("allow-start-dragging"));  // the shell's own list holds it
}

TEST(CommandAuthority, MatchingGrantsByContextAndLabel) {
    const auto local = PageOrigin::local_page();
    const auto service = PageOrigin::remote("https://zolmar.app/home?x=1");
    struct Case {
        std::string_view command, window;
        PageOrigin origin;
        std::size_t index;  // which grant allows it; npos for a refusal
    };
    constexpr auto NONE = std::string_view::npos;
    const Case cases[] = {
        {"notify", "main", local, 0},
        {"remote_set_enabled", "main", service, 1},
        {"remote_set_enabled", "main", PageOrigin::remote("https://zolmar.app"), 1},
        {"remote_set_enabled", "popup-note", local, NONE},
        {"popup_hide", "main", local, NONE},
        {"popup_hide", "popup-note", local, 0},
        {"popup_hide", "popup-note", service, NONE},
        {"support_hud_state", "main", local, NONE},
        {"support_hud_state", "support-hud", local, 0},
        {"plugin:window|start_dragging", "support-hud", local, 0},
        {"plugin:window|start_dragging", "main", local, NONE},
        {"notify", "support-hud", local, NONE},
        {"notify", "Main", local, NONE},
        {"notify", "main ", local, NONE},
        {"notify ", "main", local, NONE},
        {"plugin:window|close", "main", local, NONE},
        {"", "main", local, NONE},
    };
    for (const auto& c : cases) {
        const auto grants = authority().matching_grants(c.command, c.window, c.window, c.origin);
        const auto& row = authority().grants_by_command();
        if (c.index == NONE) {
            EXPECT_TRUE(grants.empty()) << c.command << " from " << c.window;
        } else {
            ASSERT_EQ(grants.size(), 1u) << c.command << " from " << c.window;
            EXPECT_EQ(grants[0], &row.find(c.command)->second[c.index]) << c.command;
        }
    }
}

TEST(CommandAuthority, RefusalText) {
    EXPECT_EQ(refusal_text("remote_get_state"), "Command remote_get_state not allowed by ACL");
}

TEST(CommandAuthority, BuiltFromTheBuildsSite) {
    const auto built = build_command_authority(SITE);
    ASSERT_TRUE(built);
    const auto grants =
        built->matching_grants("notify", "main", "main", PageOrigin::remote(std::string(SITE) + "/x"));
    EXPECT_EQ(grants.size(), 1u);
}

}  // namespace
}  // namespace zm::config
