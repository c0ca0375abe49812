#include <gtest/gtest.h>

#include <regex>

#include "base/encoding.hpp"
#include "remote/builtin_decks.hpp"
#include "remote/record_text.hpp"
#include "remote/record_writers.hpp"
#include "remote/sanitize.hpp"

namespace zm::remote {
namespace {

Json json(std::string_view text) {
    return Json::parse(text);
}

Json macro_with_steps(const Json& steps) {
    return {{"id", "m1"}, {"name", "M"}, {"steps", steps}};
}

std::vector<MacroStep> steps_of(const Json& steps) {
    auto macro = sanitize_macro(macro_with_steps(steps));
    return macro ? macro->steps : std::vector<MacroStep>{};
}

bool is_new_id(const std::string& id) {
    return std::regex_match(id, std::regex("[0-9a-f]{12}"));
}

TEST(SanitizeMacro, EachStepKind) {
    const std::pair<const char*, std::vector<MacroStep>> cases[] = {
        {R"([{"type":" KEY ","key":"Control"}])", {KeyStep{"ctrl"}}},
        {R"([{"type":"key","key":"nokey"},{"type":"key","key":5},{"type":"key"}])", {}},
        {R"([{"type":"combo","keys":["ctrl","alt","delete"]}])", {}},
        {R"([{"type":"Combo","keys":["ctrl",5,"c","ctrl"]}])", {ComboStep{{"ctrl", "c"}}}},
        {R"([{"type":"combo","keys":"ctrl"},{"type":"combo"}])", {}},
        {R"([{"type":"delay","ms":2.5},{"type":"delay","ms":0.5},{"type":"delay","ms":9000}])",
         {DelayStep{3}, DelayStep{1}, DelayStep{5000}}},
        {R"([{"type":"delay","ms":1e30},{"type":"delay","ms":1}])", {DelayStep{5000}, DelayStep{1}}},
        {R"([{"type":"delay","ms":0},{"type":"delay","ms":-4},{"type":"delay","ms":"5"},{"type":"delay"},
            {"type":"delay","ms":-0.4}])",
         {}},
        {R"([{"type":"text","text":"  hi  "},{"type":"text","text":""},{"type":"text"}])",
         {TextStep{"  hi  "}}},
        {R"([7,"key",{"type":"wait","ms":5},{"key":"a"}])", {}},
    };
    for (const auto& [steps, expected] : cases) EXPECT_EQ(steps_of(json(steps)), expected) << steps;
}

TEST(SanitizeMacro, OnlyTheFirstFortyElementsAreLookedAt) {
    Json steps = Json::array();
    for (int i = 0; i < 10; ++i) steps.push_back({{"type", "bogus"}});
    for (int i = 0; i < 35; ++i) steps.push_back({{"type", "key"}, {"key", "a"}});
    EXPECT_EQ(steps_of(steps).size(), 30u);
}

TEST(SanitizeMacro, TextsAreCutByCharacters) {
    const std::string long_text(600, 'x');
    const auto text = steps_of(Json::array({{{"type", "text"}, {"text", long_text}}}));
    EXPECT_EQ(std::get<TextStep>(text.at(0)).text, std::string(500, 'x'));
    std::string emoji;
    for (int i = 0; i < 501; ++i) emoji += "\U0001F600";
    EXPECT_EQ(std::get<TextStep>(steps_of(Json::array({{{"type", "text"}, {"text", emoji}}})).at(0)).text,
              emoji.substr(0, 500 * 4));

    const auto macro = sanitize_macro(
        {{"name", "   " + std::string(50, 'n')}, {"steps", json(R"([{"type":"key","key":"a"}])")}});
    ASSERT_TRUE(macro);
    EXPECT_EQ(macro->name, std::string(40, 'n'));
}

TEST(SanitizeMacro, RefusedWhenNothingUsableIsLeft) {
    for (const char* value :
         {R"([])", R"("macro")", R"({"steps":[{"type":"key","key":"a"}]})",
          R"({"name":"  ","steps":[{"type":"key","key":"a"}]})",
          R"({"name":"M","steps":{"type":"key","key":"a"}})", R"({"name":"M","steps":[]})",
          R"({"name":"M","steps":[{"type":"key","key":"nokey"}]})"})
        EXPECT_FALSE(sanitize_macro(json(value))) << value;
}

TEST(RecordIds, KeptTrimmedAndCutOrMadeNew) {
    EXPECT_EQ(record_id(" abc "), "abc");
    EXPECT_EQ(record_id(std::string(70, 'i')), std::string(64, 'i'));
    for (const Json& missing : {Json("   "), Json(5), Json(nullptr)})
        EXPECT_TRUE(is_new_id(record_id(missing)));
    EXPECT_NE(new_record_id(), new_record_id());
}

TEST(TextHelpers, HexClipAndDirections) {
    EXPECT_EQ(hex_string(Bytes{0, 171, 15}), "00ab0f");
    EXPECT_EQ(clip_text(" \u3000ab\u00e9cd ", 3), "ab\u00e9");
    EXPECT_EQ(clip_text(5, 3), "");
    EXPECT_EQ(keep_direction_letters("u-u-d x r", 12), "UUDR");
    EXPECT_EQ(keep_direction_letters(std::string(20, 'l'), 12), std::string(12, 'L'));
}

TEST(TextHelpers, FoldedWords) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"mouse_move", "mouse_move"},
        {"", ""},
        {" Mouse_Move\t", "mouse_move"},
        {"MOUSE", "mouse"},
        {"a b", "a b"},
        {"\u00a0key_tap\u3000", "key_tap"},
        {"\u00c9t\u00c9", "\u00c9t\u00c9"},
        {"a\xFF"
         "b",
         "a\uFFFDb"},
        {"\x01up", "\x01up"},
    };
    for (const auto& [text, folded] : cases) EXPECT_EQ(folded_word(text), folded) << text;
}

TEST(SanitizeDeck, MenuKeyModeAndSpeed) {
    struct Case {
        const char* extra;
        std::optional<std::string> menu_key;
        const char* menu_mode;
        const char* speed;
    };
    const Case cases[] = {
        {R"("menu_key":"Control")", "ctrl", "none", "normal"},
        {R"("menuKey":5,"menu_key":"ctrl")", std::nullopt, "none", "normal"},
        {R"("menuKey":null,"menu_key":"ctrl")", std::nullopt, "none", "normal"},
        {R"("menuKey":"f5")", std::nullopt, "none", "normal"},
        {R"("menuKey":" SPACE ","menuMode":" HOLD ","speed":"FAST")", "space", "hold", "fast"},
        {R"("menu_mode":"tap","speed":"turbo")", std::nullopt, "tap", "normal"},
        {R"("menuMode":7,"menu_mode":"tap","speed":" Safe")", std::nullopt, "none", "safe"},
    };
    for (const Case& c : cases) {
        const auto deck = sanitize_game_deck(
            json(std::string(R"({"name":"D","actions":[{"label":"A","code":"U"}],)") + c.extra + "}"));
        ASSERT_TRUE(deck) << c.extra;
        EXPECT_EQ(deck->menu_key, c.menu_key) << c.extra;
        EXPECT_EQ(deck->menu_mode, c.menu_mode) << c.extra;
        EXPECT_EQ(deck->speed, c.speed) << c.extra;
    }
}

TEST(SanitizeDeck, Actions) {
    const auto deck = sanitize_game_deck(json(R"({"id":"d","name":" Deck ","description":"x","actions":[
        {"id":"a1","label":"Go","icon":"123456789","code":"u-u-d x r"},
        {"label":"Long","code":"UUUUUDDDDDLLLLLRRRRR"},
        {"label":"Steps","steps":[{"type":"key","key":"V"},{"type":"key","key":"nokey"}]},
        {"label":"Nothing","code":"xyz","steps":[{"type":"key","key":"nokey"}]},
        {"label":"","code":"U"},
        "action"
    ]})"));
    ASSERT_TRUE(deck);
    EXPECT_EQ(deck->id, "d");
    EXPECT_EQ(deck->name, "Deck");
    ASSERT_EQ(deck->actions.size(), 3u);
    EXPECT_EQ(deck->actions[0], (DeckAction{"a1", "Go", "12345678", "UUDR", {}}));
    EXPECT_EQ(deck->actions[1].code, "UUUUUDDDDDLL");
    EXPECT_TRUE(is_new_id(deck->actions[1].id));
    EXPECT_EQ(deck->actions[2].steps, (std::vector<MacroStep>{KeyStep{"v"}}));

    for (const char* refused : {R"({"name":"D","actions":[{"label":"A","code":"x"}]})", R"({"name":"D"})",
                                R"({"name":" ","actions":[{"label":"A","code":"U"}]})"})
        EXPECT_FALSE(sanitize_game_deck(json(refused))) << refused;
}

TEST(SanitizeShortcut, NameFromTheTarget) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {R"({"target":"C:\\Games\\run.exe"})", "run.exe"},
        {R"({"target":"/usr/bin/"})", ""},
        {R"({"target":"C:\\Games\\"})", ""},
        {R"({"target":"notepad","name":"  "})", "notepad"},
        {R"({"target":"x","name":" My app "})", "My app"},
        {R"({"target":"   "})", std::nullopt},
        {R"({"name":"n"})", std::nullopt},
    };
    for (const auto& [value, name] : cases) {
        const auto shortcut = sanitize_shortcut(json(value));
        EXPECT_EQ(shortcut ? std::optional(shortcut->name) : std::nullopt, name) << value;
    }
    const auto long_one =
        sanitize_shortcut({{"target", std::string(600, 't')}, {"args", std::string(600, 'a')}});
    EXPECT_EQ(long_one->target.size(), 512u);
    EXPECT_EQ(long_one->args.size(), 512u);
    EXPECT_EQ(long_one->name.size(), 40u);
}

TEST(BuiltinDecks, ShapeAndStabilityThroughTheSanitiser) {
    const auto decks = builtin_game_decks();
    ASSERT_EQ(decks.size(), 3u);
    EXPECT_EQ(decks[0].actions.size(), 5u);
    EXPECT_EQ(decks[1].actions.size(), 5u);
    EXPECT_EQ(decks[2].actions.size(), 6u);
    for (std::size_t i = 0; i < decks.size(); ++i) {
        EXPECT_EQ(decks[i].menu_key.has_value(), i == 0);
        for (const DeckAction& action : decks[i].actions) {
            EXPECT_EQ(action.code.empty(), i != 0) << action.id;
            EXPECT_EQ(action.steps.size(), i == 0 ? 0u : 1u) << action.id;
        }
        EXPECT_EQ(resanitize_stored_deck(decks[i]), decks[i]);
    }
}

TEST(Writers, FieldOrderNullsAndNumberForms) {
    EXPECT_EQ(dump(serialize_shutdown_timer({12.0, 600, 1700000000.25})),
              R"({"deadlineEpochS":12.0,"durationS":600,"setAtEpochS":1700000000.25})");
    GameDeck deck{
        "d", "D", "", std::nullopt, "tap", "safe", {{"a", "A", "", "", {DelayStep{5}, TextStep{"t"}}}}};
    EXPECT_EQ(
        dump(serialize_game_deck(deck)),
        R"({"id":"d","name":"D","description":"","menuKey":null,"menuMode":"tap","speed":"safe","actions":)"
        R"([{"id":"a","label":"A","icon":"","code":"","steps":[{"type":"delay","ms":5},{"type":"text","text":"t"}]}]})");
    PersistedConfig config;
    EXPECT_EQ(
        dump(serialize_persisted_config(config)),
        R"({"enabled":false,"screenEnabled":false,"lanEnabled":false,"inputDevice":"native","macros":[],)"
        R"("decks":null,"shortcuts":[],"shutdownTimer":null})");
}

}  // namespace
}  // namespace zm::remote
