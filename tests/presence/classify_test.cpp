#include "presence/classify.hpp"

#include <gtest/gtest.h>

#include "presence/catalogs.hpp"
#include "presence/text.hpp"

namespace zm::presence {
namespace {

struct ClassifyCase {
    std::string name;
    std::string exe;
    std::string title;
    std::string product;
    AppClassification expected;
};

TEST(ClassifyApp, RulesCatalogsAndFallbacksInOrder) {
    const std::vector<CustomAppRule> rules = {
        {"spotify.exe", "music", "Tunes"},
        {"cs2.exe", "radio", "Ignored kind"},
        {"vlc.exe", "watch", "First"},
        {"vlc.exe", "music", "Second is never tried"},
    };
    const ClassifyCase cases[] = {
        {"rule before the media catalog", "C:\\Apps\\Spotify.exe", "", "", {"music", "Tunes", true}},
        {"rule with a bad kind falls through", "cs2.exe", "", "", {"game", "Counter-Strike 2", true}},
        {"only the first rule for an exe counts", "vlc.exe", "", "", {"watch", "First", true}},
        {"game catalog", "D:\\Games\\EldenRing.EXE", "", "", {"game", "Elden Ring", true}},
        {"java with a Minecraft title",
         "javaw.exe",
         "Minecraft 1.21",
         "Java(TM) Platform SE binary",
         {"game", "Minecraft", true}},
        {"java with another title",
         "javaw.exe",
         "IntelliJ Launcher",
         "OpenJDK Platform binary",
         {"app", "OpenJDK Platform binary", false}},
        {"app catalog", "Code.exe", "x - y - Visual Studio Code", "", {"app", "Visual Studio Code", true}},
        {"godot prefix", "godot_v4.4-stable_win64.exe", "", "", {"app", "Godot Engine", true}},
        {"godot without .exe", "godot", "", "", {"app", "Godot", false}},
        {"gimp prefix", "gimp-2.10.exe", "", "", {"app", "GIMP", true}},
        {"ableton prefix", "Ableton Live 12 Suite.exe", "", "", {"app", "Ableton Live", true}},
        {"media player", "foobar2000.exe", "", "", {"media", "foobar2000", true}},
        {"browser is known but not catalogued", "chrome.exe", "", "Google Chrome", {"app", "Chrome", false}},
        {"product name in its own case", "tool.exe", "", "  My\tTool  ", {"app", "My Tool", false}},
        {"Electron refused", "slack.exe", "", "Electron", {"app", "Slack", false}},
        {"Bootstrap refused", "setup_helper.exe", "", "BOOTSTRAP", {"app", "Setup helper", false}},
        {"operating system refused",
         "svc.exe",
         "",
         "Microsoft\u00AE Windows\u00AE Operating System",
         {"app", "Svc", false}},
        {"operating system without marks", "svc.exe", "", "windows operating system", {"app", "Svc", false}},
        {"marks elsewhere are kept",
         "t.exe",
         "",
         "Tool\u2122 Pro\u00AE",
         {"app", "Tool\u2122 Pro\u00AE", false}},
        {"product ending in .exe refused", "x.exe", "", "setup.exe", {"app", "X", false}},
        {"shipping build is a game",
         "my_cool-game-win64-shipping.exe",
         "",
         "",
         {"game", "My cool game", false}},
        {"32-bit shipping build", "Thing-Win32-Shipping.exe", "", "", {"game", "Thing", false}},
        {"full upper case of the first letter", "\u00DFeta.exe", "", "", {"app", "SSeta", false}},
        {"nothing left of the name", ".exe", "", "", {"app", "", false}},
        {"a Linux program seen with .exe appended", "firefox.exe", "", "", {"app", "Firefox", false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classify_app({c.exe, c.title, c.product}, rules), c.expected) << c.name;
}

TEST(ClassifyApp, RadioRuleLeavesTheCatalogName) {
    const std::vector<CustomAppRule> rules = {{"spotify.exe", "radio", "Tunes"}};
    EXPECT_EQ(classify_app({"spotify.exe", "", ""}, rules), (AppClassification{"media", "Spotify", true}));
}

TEST(Catalogs, HoldTheirRowsInComparableForm) {
    EXPECT_EQ(game_catalog().size(), 71U);
    EXPECT_EQ(app_catalog().size(), 44U);
    EXPECT_EQ(media_player_catalog().size(), 14U);
    EXPECT_EQ(browser_catalog().size(), 9U);
    for (const auto catalog : {game_catalog(), app_catalog(), media_player_catalog(), browser_catalog()}) {
        for (const auto& row : catalog) {
            EXPECT_EQ(normalize_exe(row.exe), row.exe) << row.exe;
            EXPECT_FALSE(row.name.empty()) << row.exe;
        }
    }
}

TEST(Catalogs, IgnoreTheDesktopItselfAndThisProgramUnderBothNames) {
    for (const auto* exe :
         {"", "zolmar.exe", "zolmar-desktop.exe", "explorer.exe", "dwm.exe", "idle", "system"})
        EXPECT_TRUE(is_ignored_exe(exe)) << exe;
    for (const auto* exe : {"zolmar", "explorer", "code.exe", "System"})
        EXPECT_FALSE(is_ignored_exe(exe)) << exe;
}

TEST(ExeInList, MatchesWithOrWithoutTheExeEnding) {
    struct Case {
        std::vector<std::string> list;
        std::string name;
        bool expected;
    };
    const Case cases[] = {
        {{"spotify"}, "C:\\Apps\\Spotify.exe", true},
        {{"spotify.exe"}, "spotify", true},
        {{"spotify.exe"}, " SPOTIFY.EXE ", true},
        {{"spotify.exe"}, "spotify.exe.exe", false},
        {{"spotify.exe"}, "spot", false},
        {{""}, "", false},
        {{"spotify.exe", ""}, "C:\\dir\\", false},
        {{}, "spotify.exe", false},
        {{"vlc.exe", "youtube"}, "YouTube", true},
    };
    for (const auto& c : cases) EXPECT_EQ(exe_in_list(c.list, c.name), c.expected) << c.name;
}

TEST(EditorProject, TakesThePieceBeforeTheEditorsName) {
    struct Case {
        std::string exe;
        std::string title;
        std::string expected;
    };
    const Case cases[] = {
        {"code.exe", "main.rs - my-project - Visual Studio Code", "my-project"},
        {"cursor.exe", "a - b - c - Cursor", "c"},
        {"code.exe", "a - b \u2014 my - project \u2014 Visual Studio Code", "my - project"},
        {"code.exe", "a - b", ""},
        {"code.exe", "x - C:\\work\\proj - Visual Studio Code", ""},
        {"code.exe", "x - /home/me/proj - Visual Studio Code", ""},
        {"code.exe", "x - dir\\proj - Visual Studio Code", ""},
        {"code.exe", "x -  - Visual Studio Code", ""},
        {"code.exe", "x - \t spaced\u200B out  - Visual Studio Code", "spaced out"},
        {"notepad.exe", "main.rs - my-project - Notepad", ""},
        {"code - insiders.exe", "f - proj - VS Code Insiders", "proj"},
    };
    for (const auto& c : cases) EXPECT_EQ(editor_project_from_title(c.exe, c.title), c.expected) << c.title;
}

TEST(BrowserLookups, NamesAndApplicationIdentifiers) {
    EXPECT_EQ(lookup_browser("zen.exe"), "Zen Browser");
    EXPECT_EQ(lookup_browser("Chrome.exe"), std::nullopt);
    EXPECT_TRUE(is_browser_app_id("308046b0af4a39cb"));
    EXPECT_TRUE(is_browser_app_id("com.microsoft.msedge"));
    EXPECT_TRUE(is_browser_app_id("org.mozilla.firefox"));
    EXPECT_TRUE(is_browser_app_id("chromium"));
    EXPECT_FALSE(is_browser_app_id("spotify.exe"));
    EXPECT_FALSE(is_browser_app_id("Chrome"));  // the caller lower-cases first
}

TEST(ProductNames, ReadOncePerPathAndEmptiedWhenFull) {
    BoundedCache<std::string> cache(128);
    int reads = 0;
    const ProductNameReader reader = [&](const std::string& path) {
        ++reads;
        return path.ends_with("none.exe") ? std::string() : "  Product\tof " + path.substr(path.size() - 5);
    };
    EXPECT_EQ(read_product_name("C:\\A\\Tool1.exe", cache, reader), "Product of 1.exe");
    EXPECT_EQ(read_product_name("c:\\a\\TOOL1.EXE", cache, reader), "Product of 1.exe");
    EXPECT_EQ(reads, 1);
    // A file without a product name is remembered as such.
    EXPECT_EQ(read_product_name("/x/none.exe", cache, reader), "");
    EXPECT_EQ(read_product_name("/x/none.exe", cache, reader), "");
    EXPECT_EQ(reads, 2);

    for (int i = 0; i < 126; ++i) (void)read_product_name("/p/" + std::to_string(i) + ".exe", cache, reader);
    EXPECT_EQ(cache.size(), 128U);
    EXPECT_EQ(reads, 128);
    // The 129th distinct path empties the cache before it is stored.
    (void)read_product_name("/p/new.exe", cache, reader);
    EXPECT_EQ(cache.size(), 1U);
    (void)read_product_name("C:\\A\\Tool1.exe", cache, reader);
    EXPECT_EQ(reads, 130);
}

}  // namespace
}  // namespace zm::presence
