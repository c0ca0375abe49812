#include "desktop/args.hpp"

#include <gtest/gtest.h>

namespace zm::desktop {
namespace {

const CommandSpec& row(std::string_view name) {
    const CommandSpec* found = find_command(name);
    if (!found) ADD_FAILURE() << "no command " << name;
    return *found;
}

std::string rejection(std::string_view command, const shell::Payload& payload) {
    auto args = Args::read(row(command), payload);
    return args ? "<accepted>" : args.error();
}

Json json(std::string_view text) {
    return Json::parse(text);
}

// Exact texts of every way an argument can fail, one row per case.
TEST(ArgsRead, RejectionTexts) {
    struct Case {
        const char* command;
        const char* payload;
        const char* expected;
    };
    const Case cases[] = {
        {"remote_set_enabled", "{}",
         "invalid args `enabled` for command `remote_set_enabled`: command remote_set_enabled missing "
         "required key "
         "enabled"},
        {"remote_set_enabled", R"({"enabled":"yes"})",
         "invalid args `enabled` for command `remote_set_enabled`: invalid type: string \"yes\", expected a "
         "boolean"},
        {"remote_set_enabled", R"({"enabled":null})",
         "invalid args `enabled` for command `remote_set_enabled`: invalid type: null, expected a boolean"},
        {"remote_set_enabled", R"({"enabled":1})",
         "invalid args `enabled` for command `remote_set_enabled`: invalid type: integer `1`, expected a "
         "boolean"},
        {"remote_set_enabled", R"([true])",
         "invalid args `enabled` for command `remote_set_enabled`: command remote_set_enabled missing "
         "required key "
         "enabled"},
        {"remote_set_enabled", R"({"Enabled":true})",
         "invalid args `enabled` for command `remote_set_enabled`: command remote_set_enabled missing "
         "required key "
         "enabled"},
        // The first unreadable argument in table order is the one named.
        {"notify", "{}",
         "invalid args `title` for command `notify`: command notify missing required key title"},
        {"notify", R"({"title":"t","body":"b","quiet":"no","url":5})",
         "invalid args `url` for command `notify`: invalid type: integer `5`, expected a string"},
        {"support_set_monitor", R"({"index":-1})",
         "invalid args `index` for command `support_set_monitor`: invalid value: integer `-1`, expected u64"},
        {"support_set_monitor", R"({"index":1.5})",
         "invalid args `index` for command `support_set_monitor`: invalid type: floating point `1.5`, "
         "expected u64"},
        {"support_set_monitor", R"({"index":"1"})",
         "invalid args `index` for command `support_set_monitor`: invalid type: string \"1\", expected u64"},
        {"remote_screen_stream_start", R"({"monitorIndex":0,"maxWidth":1280.5,"quality":"q"})",
         "invalid args `maxWidth` for command `remote_screen_stream_start`: invalid type: floating point "
         "`1280.5`, "
         "expected u32"},
        {"remote_screen_stream_start", R"({"monitorIndex":0,"maxWidth":4294967296,"quality":"q"})",
         "invalid args `maxWidth` for command `remote_screen_stream_start`: invalid value: integer "
         "`4294967296`, "
         "expected u32"},
        {"remote_screen_stream_start", R"({"monitorIndex":0,"quality":"q"})",
         "invalid args `maxWidth` for command `remote_screen_stream_start`: command "
         "remote_screen_stream_start "
         "missing required key maxWidth"},
        {"popup_resize", R"({"height":true})",
         "invalid args `height` for command `popup_resize`: invalid type: boolean `true`, expected f64"},
        {"clear_notes", R"({"tags":"a"})",
         "invalid args `tags` for command `clear_notes`: invalid type: string \"a\", expected a sequence"},
        {"clear_notes", R"({"tags":["a",2]})",
         "invalid args `tags` for command `clear_notes`: invalid type: integer `2`, expected a string"},
        {"clear_notes", R"({"tags":{}})",
         "invalid args `tags` for command `clear_notes`: invalid type: map, expected a sequence"},
        {"support_clipboard", R"({"text":[]})",
         "invalid args `text` for command `support_clipboard`: invalid type: sequence, expected a string"},
    };
    for (const auto& c : cases) EXPECT_EQ(rejection(c.command, json(c.payload)), c.expected) << c.payload;
}

TEST(ArgsRead, BytesPayloadFailsEveryNamedArgument) {
    const shell::Payload bytes = Bytes{1, 2, 3};
    EXPECT_EQ(rejection("remote_set_enabled", bytes),
              "invalid args `enabled` for command `remote_set_enabled`: command remote_set_enabled expected "
              "a value for "
              "key enabled but the IPC call used a bytes payload");
    // Optional arguments cannot be read from bytes either.
    EXPECT_EQ(
        rejection("remote_session_state", bytes),
        "invalid args `active` for command `remote_session_state`: command remote_session_state expected a "
        "value for key active but the IPC call used a bytes payload");
    // A command that reads no named argument accepts any payload.
    EXPECT_TRUE(Args::read(row("remote_get_state"), bytes));
    EXPECT_TRUE(Args::read(row("remote_screen_file_chunk"), bytes));
    EXPECT_TRUE(Args::read(row("remote_get_state"), Json("text")));
}

TEST(ArgsRead, AcceptedValues) {
    auto both = Args::read(row("popup_resize"), json(R"({"height":200})"));
    ASSERT_TRUE(both);
    EXPECT_EQ(both->get<double>("height"), 200.0);
    auto fraction = Args::read(row("popup_resize"), json(R"({"height":200.5})"));
    ASSERT_TRUE(fraction);
    EXPECT_EQ(fraction->get<double>("height"), 200.5);

    auto bounds =
        Args::read(row("remote_screen_stream_start"),
                   json(R"({"monitorIndex":18446744073709551615,"maxWidth":4294967295,"quality":"q"})"));
    ASSERT_TRUE(bounds);
    EXPECT_EQ(bounds->get<std::uint64_t>("monitorIndex"), 18446744073709551615ull);
    EXPECT_EQ(bounds->get<std::uint32_t>("maxWidth"), 4294967295u);
    EXPECT_EQ(bounds->opt<std::uint32_t>("fps"), std::nullopt);

    // Absent and null optional arguments are both "not given"; extra keys change nothing.
    for (const char* payload : {R"({})", R"({"active":null})", R"({"active":null,"app":1,"window":"x"})"}) {
        auto args = Args::read(row("remote_session_state"), json(payload));
        ASSERT_TRUE(args) << payload;
        EXPECT_EQ(args->opt<bool>("active"), std::nullopt) << payload;
    }
    auto given = Args::read(row("remote_session_state"), json(R"({"active":false})"));
    ASSERT_TRUE(given);
    EXPECT_EQ(given->opt<bool>("active"), false);

    // A required value argument takes null as a value.
    auto value = Args::read(row("remote_exec"), json(R"({"cmdJson":null})"));
    ASSERT_TRUE(value);
    EXPECT_TRUE(value->get<Json>("cmdJson").is_null());

    auto config = Args::read(row("remote_screen_stream_config"), json("{}"));
    ASSERT_TRUE(config);
    EXPECT_EQ(config->opt<std::uint64_t>("monitorIndex"), std::nullopt);
    EXPECT_EQ(config->opt<bool>("force"), std::nullopt);

    auto tags = Args::read(row("clear_notes"), json(R"({"tags":["a","b"]})"));
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->get<std::vector<std::string>>("tags"), (std::vector<std::string>{"a", "b"}));
}

TEST(ArgsRead, RecordsGoThroughTheirOwnersReader) {
    struct Packet {
        int x;
    };
    RecordReaders readers{
        {"packet", record_reader<Packet>([](const Json& v) -> std::expected<Packet, std::string> {
             if (!v.is_object() || !v.contains("x") || !v["x"].is_number_integer())
                 return std::unexpected("missing field `x`");
             return Packet{v["x"].get<int>()};
         })}};
    auto read = Args::read(row("support_input"), json(R"({"packet":{"x":7}})"), readers);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->get<Packet>("packet").x, 7);
    auto bad = Args::read(row("support_input"), json(R"({"packet":{}})"), readers);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "invalid args `packet` for command `support_input`: missing field `x`");
}

TEST(ArgsRead, LongTextsAreCutInMessages) {
    const std::string long_text(5000, 'x');
    const auto text = rejection("remote_set_enabled", Json{{"enabled", long_text}});
    EXPECT_LT(text.size(), 300u);
    EXPECT_NE(text.find("xxx…\""), std::string::npos);
}

TEST(CommandTable, CountsAndExactLookup) {
    const auto table = command_table();
    ASSERT_EQ(table.size(), 45u);
    std::size_t async = 0, bytes = 0;
    for (const auto& row : table) {
        async += row.runs == Runs::async;
        bytes += row.reply == ReplyForm::bytes;
    }
    // Ten that wait on slow work, and the clipboard read, whose owner may be one of our own windows.
    EXPECT_EQ(async, 11u);
    EXPECT_EQ(bytes, 3u);
    EXPECT_EQ(table.front().name, "notify");
    EXPECT_EQ(table.back().name, "remote_screen_audio_chunk");
    EXPECT_EQ(find_command("remote_set_enabled"), &table[23]);
    for (const char* near : {"remote_set_enable", "remote_set_enabled ", "REMOTE_SET_ENABLED", ""})
        EXPECT_EQ(find_command(near), nullptr) << near;
}

}  // namespace
}  // namespace zm::desktop
