#include "presence/settings.hpp"

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "presence/config_file.hpp"
#include "sim/temp_folder.hpp"

namespace zm::presence {
namespace {

std::vector<std::string> numbered(std::string_view stem, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(std::string(stem) + std::to_string(i) + ".exe");
    return out;
}

TEST(PresenceSettings, NormalisedListsDropEmptiesRepeatsAndHiddenEntries) {
    PresenceConfig config;
    config.enabled = true;
    config.hidden_apps = {" Steam.EXE ", "C:\\Games\\", "steam.exe", "/opt/Discord/Discord"};
    config.allowed_apps = {"D:\\Tools\\STEAM.exe", "obs64.exe", "", "OBS64.EXE", "discord"};
    const auto out = normalize_presence_config(config);
    EXPECT_TRUE(out.enabled);
    EXPECT_EQ(out.hidden_apps, (std::vector<std::string>{"steam.exe", "discord"}));
    EXPECT_EQ(out.allowed_apps, std::vector<std::string>{"obs64.exe"});
}

TEST(PresenceSettings, ListCapsCountTheEntriesTaken) {
    PresenceConfig config;
    config.hidden_apps = numbered("hidden", 130);
    // Dropped entries (repeats, hidden ones) do not use up the allowed list's room.
    config.allowed_apps = numbered("hidden", 10);
    for (auto& name : numbered("allowed", 125)) config.allowed_apps.push_back(name);
    const auto out = normalize_presence_config(config);
    ASSERT_EQ(out.hidden_apps.size(), APP_LIST_MAX);
    EXPECT_EQ(out.hidden_apps.back(), "hidden119.exe");
    ASSERT_EQ(out.allowed_apps.size(), APP_LIST_MAX);
    EXPECT_EQ(out.allowed_apps.front(), "allowed0.exe");
    EXPECT_EQ(out.allowed_apps.back(), "allowed119.exe");
}

TEST(PresenceSettings, RulesKeepOnePerExeAtTheFirstPlace) {
    PresenceConfig config;
    config.custom_rules = {
        {"Game.exe", "Game", "First"},
        {"other.exe", "app", "Other"},
        {"C:\\x\\GAME.EXE", " music ", "  Second\tLabel "},
        {"bad.exe", "radio", "Bad kind"},
        {"blank.exe", "app", "\u200B \t"},
        {"C:\\dir\\", "app", "No exe"},
    };
    const auto out = normalize_presence_config(config);
    EXPECT_EQ(out.custom_rules, (std::vector<CustomAppRule>{
                                    {"game.exe", "music", "Second Label"},
                                    {"other.exe", "app", "Other"},
                                }));
}

TEST(PresenceSettings, RuleCapStillLetsALaterRuleReplaceAnEarlierOne) {
    PresenceConfig config;
    for (int i = 0; i < 60; ++i)
        config.custom_rules.push_back({"p" + std::to_string(i) + ".exe", "app", "P"});
    config.custom_rules.push_back({"p3.exe", "game", "Replaced"});
    const auto out = normalize_presence_config(config);
    ASSERT_EQ(out.custom_rules.size(), CUSTOM_RULES_MAX);
    EXPECT_EQ(out.custom_rules[3], (CustomAppRule{"p3.exe", "game", "Replaced"}));
    EXPECT_EQ(out.custom_rules.back().exe, "p49.exe");
}

TEST(PresenceSettings, LabelsAreCutToFortyEightCharacters) {
    PresenceConfig config;
    config.custom_rules = {{"a.exe", "app", std::string(60, 'L')}};
    EXPECT_EQ(normalize_presence_config(config).custom_rules[0].label, std::string(48, 'L'));
}

TEST(PresenceSettings, WriterKeepsTheDeclaredOrder) {
    PresenceConfig config{true, {"a.exe"}, {"b.exe"}, {{"c.exe", "game", "C"}}};
    EXPECT_EQ(dump(to_json(config)), R"({"enabled":true,"allowedApps":["a.exe"],"hiddenApps":["b.exe"],)"
                                     R"("customRules":[{"exe":"c.exe","kind":"game","label":"C"}]})");
    EXPECT_EQ(dump(to_json(PresenceConfig{})),
              R"({"enabled":false,"allowedApps":[],"hiddenApps":[],"customRules":[]})");
}

TEST(PresenceSettings, MergeTakesTopLevelThenConfigThenStored) {
    const PresenceConfig stored{false, {"a.exe"}, {"h.exe"}, {{"r.exe", "app", "R"}}};
    PresenceConfigIn in_config;
    in_config.enabled = true;
    in_config.allowed_apps = std::vector<std::string>{"from-config.exe"};
    PresenceConfigIn top_level;
    top_level.enabled = false;
    top_level.hidden_apps = std::vector<std::string>{"top.exe"};
    const auto merged = merge_presence_config(stored, in_config, top_level);
    EXPECT_FALSE(merged.enabled);
    EXPECT_EQ(merged.allowed_apps, std::vector<std::string>{"from-config.exe"});
    EXPECT_EQ(merged.hidden_apps, std::vector<std::string>{"top.exe"});
    EXPECT_EQ(merged.custom_rules, stored.custom_rules);
}

struct ReadCase {
    std::string name;
    std::string text;
    std::string error;  // empty: read succeeds
};

TEST(PresenceSettingsReaders, ConfigPatchFromThePage) {
    const ReadCase cases[] = {
        {"object with nulls", R"({"enabled":null,"hiddenApps":["x"],"other":5})", ""},
        {"array of four", R"([true,null,["h"],[["e","game","L"]]])", ""},
        {"array of three", R"([true,null,null])",
         "invalid length 3, expected struct PresenceConfigIn with 4 elements"},
        {"array of five", R"([true,null,null,null,1])", "invalid length 5, expected fewer elements in array"},
        {"string", R"("yes")", "invalid type: string \"yes\", expected struct PresenceConfigIn"},
        {"wrong flag", R"({"enabled":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        {"number in a list", R"({"allowedApps":["a",1]})", "invalid type: integer `1`, expected a string"},
        {"rule without label", R"({"customRules":[{"exe":"a","kind":"app"}]})", "missing field `label`"},
        {"rule as a short array", R"({"customRules":[["a","app"]]})",
         "invalid length 2, expected struct CustomAppRule with 3 elements"},
        {"rule with a number", R"({"customRules":[["a","app",3]]})",
         "invalid type: integer `3`, expected a string"},
        {"keys are case-sensitive", R"({"Enabled":"ignored","hiddenapps":7})", ""},
    };
    for (const auto& c : cases) {
        const auto read = read_presence_config_in(Json::parse(c.text));
        EXPECT_EQ(read ? std::string() : read.error(), c.error) << c.name;
    }
    const auto patch = read_presence_config_in(Json::parse(R"([true,null,["h"],[["e","game","L"]]])"));
    ASSERT_TRUE(patch);
    EXPECT_EQ(patch->enabled, true);
    EXPECT_FALSE(patch->allowed_apps);
    EXPECT_EQ(patch->hidden_apps, std::vector<std::string>{"h"});
    EXPECT_EQ(patch->custom_rules, (std::vector<CustomAppRule>{{"e", "game", "L"}}));
}

TEST(PresenceSettingsReaders, FileIsReadStrictlyAndNormalised) {
    const ReadCase cases[] = {
        {"empty object", "{}", ""},
        {"unknown keys", R"({"enabled":true,"theme":"dark"})", ""},
        {"short array form", R"([true,["A.EXE"]])", ""},
        {"empty array form", "[]", ""},
        {"array too long", R"([true,[],[],[],1])", "invalid length 5, expected fewer elements in array"},
        {"null member", R"({"enabled":null})", "invalid type: null, expected a boolean"},
        {"null list", R"({"hiddenApps":null})", "invalid type: null, expected a sequence"},
        {"duplicate key", R"({"enabled":true,"enabled":false})", "duplicate key"},
        {"rule without label", R"({"customRules":[{"exe":"a.exe","kind":"app"}]})", "missing field `label`"},
        {"not JSON", "{", "syntax"},
        {"a number", "1", "invalid type: integer `1`, expected struct PresenceConfig"},
    };
    for (const auto& c : cases) {
        const auto read = parse_presence_config_file(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(read) << c.name << ": " << read.error();
        } else {
            ASSERT_FALSE(read) << c.name;
            EXPECT_NE(read.error().find(c.error), std::string::npos) << c.name << ": " << read.error();
        }
    }
    const auto short_form = parse_presence_config_file(R"([true,[" C:\\x\\A.EXE "]])");
    ASSERT_TRUE(short_form);
    EXPECT_EQ(*short_form, (PresenceConfig{true, {"a.exe"}, {}, {}}));
}

// Settings read from the file, saved and read again are the settings first read: a name that
// grows when lower-cased is cut once, so it neither changes nor merges with another later.
TEST(PresenceSettingsFile, ReadsBackWhatItSaved) {
    const std::string dotted = "\u0130";  // lower-cases to "i" and a combining dot
    const std::string a63(63, 'a');
    const Json file = {
        {"enabled", true},
        {"allowedApps", {dotted + std::string(63, 'b')}},
        // 64 characters, and the same less its last "a": one name once both are cut.
        {"hiddenApps", {dotted + a63, dotted + a63.substr(1)}},
        {"customRules", {{{"exe", dotted + dotted + a63}, {"kind", "game"}, {"label", "G"}}}},
    };
    const std::string text = dump(file);
    const auto first = parse_presence_config_file(text);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->hidden_apps, std::vector<std::string>{"i\u0307" + a63.substr(1)});

    const sim::TempFolder dir("zm_presence_file");
    PresenceState state;
    state.config.set(*first);
    save_presence_config(dir.path() / CONFIG_FILE_NAME, state);
    const auto saved = files::read_all(dir.path() / CONFIG_FILE_NAME);
    ASSERT_TRUE(saved);
    const auto second = parse_presence_config_file(*saved);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->hidden_apps, first->hidden_apps);
    EXPECT_EQ(second->allowed_apps, first->allowed_apps);
    EXPECT_EQ(*second, *first);
}

}  // namespace
}  // namespace zm::presence
