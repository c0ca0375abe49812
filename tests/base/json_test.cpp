#include "base/json.hpp"

#include "base/json_depth.hpp"
#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace zm {
namespace {

TEST(JsonStrict, RefusesRepeatedKeyWithinOneObject) {
    struct Case {
        std::string_view text;
        std::string_view error;  // empty when the text is accepted
    };
    constexpr Case CASES[] = {
        {R"({"a":1,"a":2})", R"(duplicate key "a")"},
        {R"({"a":1,"b":{"c":1,"c":[]}})", R"(duplicate key "c")"},
        {R"([1,[{"x":null,"y":0,"x":true}]])", R"(duplicate key "x")"},
        {R"({"a":{"b":1},"a":{"b":1}})", R"(duplicate key "a")"},
        {R"({"":1,"":2})", R"(duplicate key "")"},
        {R"({"a":{"a":{"a":1}}})", ""},  // same name at different depths
        {R"([{"k":1},{"k":2}])", ""},    // same name in sibling objects
        {R"({"a":1,"A":2})", ""},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.text);
        const auto result = parse_json_strict(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(result.has_value()) << result.error();
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), c.error);
        }
    }
}

TEST(JsonStrict, RepeatedKeyKeepsLastValueWhenAllowed) {
    const auto result = parse_json_strict(R"({"a":1,"b":{"c":1,"c":2},"a":3})",
                                          StrictOptions{.refuse_duplicate_keys = false});
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(dump(*result), R"({"a":3,"b":{"c":2}})");
}

TEST(JsonStrict, BuildsTheSameValueAsTheLenientReader) {
    constexpr std::string_view DOCUMENT = R"({
        "name": "d\u00e9j\u00e0 \"vu\"\n", "none": null, "yes": true, "no": false,
        "numbers": [0, -1, 600, 600.5, 1e2, -9223372036854775808, 18446744073709551615],
        "nested": [[], {}, [{"a": [1, {"b": [2, 3]}]}, "tail"], {"x": {"y": {"z": []}}}],
        "after": "the nested ones"
    })";
    const auto lenient = parse_json(DOCUMENT);
    ASSERT_TRUE(lenient.has_value()) << lenient.error();
    const auto strict = parse_json_strict(DOCUMENT);
    ASSERT_TRUE(strict.has_value()) << strict.error();
    EXPECT_EQ(*strict, *lenient);

    for (const std::string_view scalar : {"7", "\"s\"", "null", "[]", "{}"}) {
        const auto value = parse_json_strict(scalar);
        ASSERT_TRUE(value.has_value()) << scalar;
        EXPECT_EQ(dump(*value), scalar);
    }
}

TEST(JsonStrict, NumbersKeepTheirKind) {
    const auto value = parse_json_strict(
        R"({"whole":600,"half":600.5,"negative":-4,"exponent":6e2,"huge":18446744073709551615})");
    ASSERT_TRUE(value.has_value()) << value.error();
    const Json& v = *value;
    EXPECT_TRUE(v["whole"].is_number_integer());
    EXPECT_FALSE(v["whole"].is_number_float());
    EXPECT_EQ(v["whole"].get<std::int64_t>(), 600);
    EXPECT_TRUE(v["half"].is_number_float());
    EXPECT_FALSE(v["half"].is_number_integer());
    EXPECT_DOUBLE_EQ(v["half"].get<double>(), 600.5);
    EXPECT_TRUE(v["negative"].is_number_integer());
    EXPECT_EQ(v["negative"].get<std::int64_t>(), -4);
    EXPECT_TRUE(v["exponent"].is_number_float());
    EXPECT_TRUE(v["huge"].is_number_unsigned());
    EXPECT_EQ(v["huge"].get<std::uint64_t>(), 18446744073709551615u);
}

TEST(JsonRead, RefusesMalformedTextWithTheReadersMessage) {
    constexpr std::string_view BAD[] = {
        "",
        "   ",
        "[1,2,]",
        R"({"a":1,})",
        "// note\n1",
        "/* note */ {}",
        "1 2",
        R"({"a":1}})",
        "{'a':1}",
        R"({"a" 1})",
        "[1e999]",
        "\"\xC0\xAF\"",   // invalid UTF-8 inside a string
        "\"tab\there\"",  // raw control character
        "NaN",
        "01",
    };
    for (const std::string_view text : BAD) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        const auto lenient = parse_json(text);
        ASSERT_FALSE(lenient.has_value());
        EXPECT_EQ(lenient.error().rfind("[json.exception.", 0), 0u) << lenient.error();
        const auto strict = parse_json_strict(text);
        ASSERT_FALSE(strict.has_value());
        EXPECT_EQ(strict.error(), lenient.error());
    }
}

TEST(JsonRead, LenientReaderKeepsLastRepeatedKey) {
    const auto value = parse_json(R"({"a":1,"a":2})");
    ASSERT_TRUE(value.has_value()) << value.error();
    EXPECT_EQ(dump(*value), R"({"a":2})");
}

// The same value, member by member of the same kind: the library's == holds 1 and 1u equal.
void expect_same_kinds(const Json& got, const Json& wanted) {
    ASSERT_EQ(got.type(), wanted.type()) << dump(got) << " vs " << dump(wanted);
    ASSERT_EQ(got, wanted);
    // == holds -0.0 and 0.0 equal; their texts differ.
    ASSERT_EQ(dump(got), dump(wanted));
    if (got.is_structured())
        for (auto it = got.begin(), other = wanted.begin(); it != got.end(); ++it, ++other)
            expect_same_kinds(*it, *other);
}

constexpr std::string_view READ_TEXTS[] = {
    R"({"t":"mouse_move","dx":3,"dy":-2,"req_id":7})",
    R"({"t":"mouse_move","dx":0,"dy":-0})",
    " \t\r\n{ \"a\" : 1 , \"b\":\"x\" }\n ",
    "{}",
    "{ }",
    R"({"":""})",
    R"({"a":1,"a":"two"})",
    R"({"yes":true,"no":false,"none":null})",
    R"({"max":18446744073709551615,"min":-9223372036854775808})",
    R"({"over":18446744073709551616})",
    R"({"under":-9223372036854775809})",
    R"({"half":0.5,"exp":1e3,"Exp":2E-1})",
    R"({"a":-0.0,"b":-0})",
    R"({"escaped":"a\"b\\c\u00e9"})",
    "{\"raw\":\"caf\xC3\xA9\"}",
    "{\"del\":\"\x7F\"}",
    R"({"nested":{"a":[1,2]},"list":[]})",
    "\xEF\xBB\xBF{\"bom\":1}",
    // Malformed: each must fail exactly as the library fails.
    R"({"a":01})",
    R"({"a":-})",
    R"({"a":-)",
    R"({"a":-01})",
    "",
    R"({"a":1.})",
    R"({"a":tru})",
    R"({"a":nul})",
    R"({"a":1,})",
    R"({"a":1} x)",
    R"({"a":1}})",
    R"({"a" 1})",
    R"({"a":"open)",
    R"({"a":1)",
    R"({a:1})",
    R"({"a":12abc})",
    "{\"ctl\":\"\x01\"}",
    "{\"bad\":\"\xC0\xAF\"}",
    "[1,2]",
    "\"text\"",
    "7",
};

TEST(JsonRead, ReadsEveryTextAsTheLibraryItselfDoes) {
    for (const std::string_view text : READ_TEXTS) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        const auto ours = parse_json(text);
        try {
            const Json wanted = Json::parse(text);
            ASSERT_TRUE(ours.has_value()) << ours.error();
            expect_same_kinds(*ours, wanted);
        } catch (const Json::exception& error) {
            ASSERT_FALSE(ours.has_value()) << dump(*ours);
            EXPECT_EQ(ours.error(), error.what());
        }
    }
}

// A value read into again and again must come out exactly as a fresh read, whatever it held:
// the same keys (in another order, with values of other kinds, longer strings), fewer, more,
// other keys, repeated keys, nesting, and after a failure.
TEST(JsonRead, ReadingIntoAValueUsedBeforeGivesWhatAFreshReadGives) {
    std::vector<std::string_view> sequence = {
        R"({"t":"mouse_move","dx":3,"dy":-2,"req_id":7})",
        R"({"t":"mouse_move","dx":4,"dy":-1,"req_id":8})",
        R"({"req_id":9,"dy":5,"dx":"far","t":"a string longer than any small-string buffer"})",
        R"({"t":"mouse_move","dx":true,"dy":null,"req_id":18446744073709551615})",
        R"({"t":"mouse_move","dx":1})",
        R"({"t":"mouse_move","dx":1,"dy":2,"req_id":3,"extra":4})",
        R"({"t":"mouse_move","dx":1,"dy":2,"req_id":3,"other":4})",
        R"({"t":"mouse_move","dx":1,"dy":2,"req_id":3,"t":"key"})",
        R"({"t":"mouse_move","dx":1,"dy":2,"req_id":3,"t":"key","u":0})",
        R"({"t":"mouse_move","dx":{"nested":1},"dy":2,"req_id":3,"u":0})",
        R"({"t":"mouse_move","dx":1,"dy":2,"req_id":3,"u":0})",
        R"({"t":"mouse_move","dx":1,"dy":2,"req_id":3,"u":})",
        R"({"t":"mouse_move","dx":1,"dy":2,"req_id":3,"u":0})",
        R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"j":10,"k":11,"l":12,"m":13,"n":14,"o":15,"p":16})",
        R"({"a":2,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"j":10,"k":11,"l":12,"m":13,"n":14,"o":15,"p":"16"})",
        R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"j":10,"k":11,"l":12,"m":13,"n":14,"o":15,"p":16,"q":17})",
        R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"j":10,"k":11,"l":12,"m":13,"n":14,"o":15,"p":16,"q":18})",
    };
    // Then every text the library comparison reads, after every other, each twice in a row.
    for (const std::string_view text : READ_TEXTS) sequence.insert(sequence.end(), {text, text});
    Json reused;
    for (const std::string_view text : sequence) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        const auto fresh = parse_json(text);
        const auto read = parse_json_into(reused, text);
        ASSERT_EQ(read.has_value(), fresh.has_value());
        if (!fresh) {
            EXPECT_EQ(read.error(), fresh.error());
            EXPECT_TRUE(reused.is_null());
            continue;
        }
        expect_same_kinds(reused, *fresh);
    }
}

// What the reuse is for: a run of messages with the same keys keeps every member where it is,
// and a string its room.
TEST(JsonRead, ReadingTheSameKeysAgainWritesOverTheMembersInPlace) {
    Json reused;
    ASSERT_TRUE(parse_json_into(reused, R"({"t":"a text longer than a small string's own room","dx":1})"));
    const Json* kind = &*reused.find("t");
    const Json* dx = &*reused.find("dx");
    const char* text = reused["t"].get_ref<const std::string&>().data();
    ASSERT_TRUE(parse_json_into(reused, R"({"dx":-2,"t":"shorter"})"));
    EXPECT_EQ(&*reused.find("t"), kind);
    EXPECT_EQ(&*reused.find("dx"), dx);
    EXPECT_EQ(reused["t"].get_ref<const std::string&>().data(), text);
    EXPECT_EQ(dump(reused), R"({"dx":-2,"t":"shorter"})");
    EXPECT_TRUE(reusable_in_place(reused));
}

TEST(JsonRead, OnlyAFlatObjectOfAFewMembersIsWorthKeepingForTheNextMessage) {
    const struct {
        std::string_view text;
        bool reusable;
    } cases[] = {
        {R"({"t":"mouse_move","dx":3,"s":"x","n":null,"b":true,"f":0.5})", true},
        {"{}", true},
        {R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"j":10,"k":11,"l":12,"m":13,"n":14,"o":15,"p":16})", true},
        {R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"j":10,"k":11,"l":12,"m":13,"n":14,"o":15,"p":16,"q":17})", false},
        {R"({"t":"x","list":[]})", false},
        {R"({"t":"x","data":{}})", false},
        {"[1,2]", false},
        {R"("text")", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(reusable_in_place(parse_json(c.text).value()), c.reusable);
    }
}

TEST(JsonDepth, EveryReadRefusesTextThatNestsDeeperThanTheLimit) {
    const auto nested = [](std::size_t depth, std::string_view inside) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i) text += i % 2 ? R"({"k":)" : "[";
        text += inside;
        for (std::size_t i = depth; i-- > 0;) text += i % 2 ? "}" : "]";
        return text;
    };
    const std::string refusal = "nested deeper than 64 levels";
    const struct {
        std::string name;
        std::string text;
        bool read;
    } CASES[] = {
        {"at the limit", nested(MAX_JSON_DEPTH, "1"), true},
        {"one level past it", nested(MAX_JSON_DEPTH + 1, "1"), false},
        {"past it under an unknown key", R"({"ok":1,"extra":)" + nested(MAX_JSON_DEPTH, "1") + "}", false},
        // An unclosed flood is refused at the level too many, never read to its end.
        {"400,000 open brackets", std::string(400'000, '['), false},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        const auto lenient = parse_json(c.text);
        Json reused = Json::object({{"x", 1}});
        const auto into = parse_json_into(reused, c.text);
        const auto strict = parse_json_strict(c.text);
        EXPECT_EQ(lenient.has_value(), c.read);
        EXPECT_EQ(into.has_value(), c.read);
        EXPECT_EQ(strict.has_value(), c.read);
        if (c.read) {
            EXPECT_EQ(dump(*lenient), c.text);
            EXPECT_EQ(*strict, *lenient);
            EXPECT_EQ(reused, *lenient);
        } else {
            EXPECT_EQ(lenient.error(), refusal);
            EXPECT_EQ(into.error(), refusal);
            EXPECT_TRUE(reused.is_null());
            EXPECT_EQ(strict.error(), refusal);
        }
    }
}

TEST(JsonDump, ReplacesInvalidUtf8InsteadOfThrowing) {
    Json value = {{"k", std::string("a\xC3(b\xFF")}, {std::string("\xF0\x9F"), 1}};
    std::string text;
    ASSERT_NO_THROW(text = dump(value));
    EXPECT_EQ(text, "{\"k\":\"a\xEF\xBF\xBD(b\xEF\xBF\xBD\",\"\xEF\xBF\xBD\":1}");

    // An encoded surrogate is no character at all; the output must still be readable JSON.
    OrderedJson ordered = {{"k", std::string("\xED\xA0\x80")}};
    ASSERT_NO_THROW(text = dump(ordered, 2));
    EXPECT_TRUE(utf8::is_valid(text)) << text;
    EXPECT_TRUE(parse_json(text).has_value());
}

// The compact text of every kind of value is the library's own, byte for byte, whether it is
// written as a string of its own or after what a buffer already holds.
template <typename BasicJson>
void expect_library_text(const BasicJson& value) {
    const std::string wanted = value.dump(-1, ' ', false, BasicJson::error_handler_t::replace);
    EXPECT_EQ(dump(value), wanted);
    std::string out = "[1,";
    append_json(out, value);
    EXPECT_EQ(out, "[1," + wanted);
}

TEST(JsonDump, CompactTextIsTheLibrarysForEveryKindOfValue) {
    constexpr std::string_view TEXTS[] = {
        "null",
        "true",
        "false",
        "0",
        "-1",
        "-0",
        "-9223372036854775808",
        "18446744073709551615",
        "0.5",
        "-0.0",
        "1e300",
        R"("")",
        R"("plain text ~")",
        R"("q\"uote")",
        R"("back\\slash")",
        R"("\u0001")",
        R"("\u007f")",
        R"("caf\u00e9")",
        R"("\ud83d\ude00")",
        "{}",
        "[]",
        R"({"ok":true})",
        R"({"b":1,"a":"x","c":null,"d":-7})",
        R"({"k\"ey":1})",
        R"({"k\u00e9":1})",
        R"({"a":1,"n":{"x":[1,2]}})",
        R"({"a":1.25})",
        R"({"a":"tab\t"})",
        R"([1,"a",null,true])",
        R"([[]])",
        R"([{"a":1},2])",
        R"([1,2.5])",
    };
    for (const std::string_view text : TEXTS) {
        SCOPED_TRACE(std::string(text));
        expect_library_text(Json::parse(text));
        expect_library_text(OrderedJson::parse(text));
    }
    // Bytes that are not UTF-8 are replaced, as the library replaces them.
    expect_library_text(Json("a\xFF" "b"));
    expect_library_text(Json{{"k", "\xC3"}, {"n", 1}});
    expect_library_text(Json{{std::string("\xF0\x9F"), 1}});
    expect_library_text(Json(std::string("nul\0byte", 8)));
}

TEST(JsonDump, KeepsNonAsciiTextRawAndIndentsOnRequest) {
    const Json value = {{"s", "d\xC3\xA9j\xC3\xA0 \xF0\x9F\x98\x80"}, {"n", {1}}};
    EXPECT_EQ(dump(value), "{\"n\":[1],\"s\":\"d\xC3\xA9j\xC3\xA0 \xF0\x9F\x98\x80\"}");
    EXPECT_EQ(dump(value, 1), "{\n \"n\": [\n  1\n ],\n \"s\": \"d\xC3\xA9j\xC3\xA0 \xF0\x9F\x98\x80\"\n}");
}

TEST(JsonScriptLiteral, EscapesLineAndParagraphSeparatorsOnly) {
    struct Case {
        std::string_view text;
        std::string_view literal;
    };
    constexpr Case CASES[] = {
        {"a\xE2\x80\xA8z", R"("a\u2028z")"},
        {"\xE2\x80\xA9", R"("\u2029")"},
        {"\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xA8", R"("\u2028\u2029\u2028")"},
        // Neighbours sharing the first bytes stay raw.
        {"\xE2\x80\xA7\xE2\x80\xAA\xE2\x82\xAC", "\"\xE2\x80\xA7\xE2\x80\xAA\xE2\x82\xAC\""},
        {"</script>", R"("</script>")"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(to_script_literal(Json(c.text)), c.literal);
        EXPECT_EQ(to_script_literal(OrderedJson(c.text)), c.literal);
        // Still JSON, and the same value.
        EXPECT_EQ(parse_json(to_script_literal(Json(c.text))).value(), Json(c.text));
    }
    const OrderedJson record = {{"z\xE2\x80\xA8", 1}, {"a", "\xE2\x80\xA9"}};
    EXPECT_EQ(to_script_literal(record), R"({"z\u2028":1,"a":"\u2029"})");
}

}  // namespace
}  // namespace zm
