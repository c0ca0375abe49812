#include <gtest/gtest.h>

#include "remote_screen/records.hpp"

namespace zm::remote_screen {
namespace {

Json json(std::string_view text) {
    return Json::parse(text);
}

TEST(InputRecords, ReadTable) {
    struct Case {
        const char* text;
        bool packet;        // read as an InputPacket, else a RemoteScreenInput
        const char* fails;  // the error, or nullptr when it reads
    };
    const Case cases[] = {
        {R"({"t":"move","x":0.5,"y":0.25})", false, nullptr},
        {R"({"t":"Move","x":0.5,"y":0.25})", false,
         "unknown variant `Move`, expected one of `move`, `down`, `up`, `tap`, `wheel`, `key`, `shortcut`, "
         "`clip`, "
         "`setMonitor`, `releaseAll`"},
        {R"({"x":0.5,"y":0.5})", false, "missing field `t`"},
        {R"({"t":7})", false, "invalid type: integer `7`, expected variant identifier"},
        {R"({"t":"wheel","x":0,"y":0,"dx":0,"dy":120})", false, nullptr},
        {R"({"t":"wheel","x":0,"y":0,"dx":0,"dy":1.5})", false,
         "invalid type: floating point `1.5`, expected i32"},
        {R"({"t":"wheel","x":0,"y":0,"dx":0,"dy":2147483648})", false,
         "invalid value: integer `2147483648`, expected i32"},
        {R"({"t":"down","x":0.1,"y":0.1,"b":256})", false, "invalid value: integer `256`, expected u8"},
        {R"({"t":"down","x":0.1,"y":0.1,"b":2})", false, nullptr},
        {R"({"t":"key","code":"Escape","down":true})", false, nullptr},
        {R"({"t":"key","code":"Escape"})", false, "missing field `down`"},
        {R"({"t":"tap","x":0.5,"y":0.5,"b":0,"double":null})", false,
         "invalid type: null, expected a boolean"},
        {R"({"t":"releaseAll","x":3})", false, nullptr},
        {R"({"t":"tap","x":0.5,"y":0.5,"b":0})", true,
         "unknown variant `tap`, expected one of `move`, `down`, `up`, `wheel`, `key`, `text`, `releaseAll`"},
        {R"({"t":"text","text":"hi"})", true, nullptr},
        {R"({"t":"setMonitor","index":-1})", false, "invalid value: integer `-1`, expected u64"},
        {R"(["move",0.5,0.5])", false, nullptr},
        {R"(["move",0.5])", false,
         "invalid length 1, expected struct variant RemoteScreenInput::Move with 2 elements"},
        {R"("move")", false,
         "invalid type: string \"move\", expected internally tagged enum RemoteScreenInput"},
    };
    for (const Case& c : cases) {
        const auto read = c.packet ? read_input_packet(json(c.text)) : read_remote_screen_input(json(c.text));
        if (c.fails) {
            ASSERT_FALSE(read) << c.text;
            EXPECT_EQ(read.error(), c.fails) << c.text;
        } else {
            EXPECT_TRUE(read) << c.text << ": " << read.error();
        }
    }
}

TEST(InputRecords, FieldsLandWhereTheyBelong) {
    const auto tap = read_remote_screen_input(json(R"({"t":"tap","x":1,"y":0.75,"b":2,"double":true})"));
    ASSERT_TRUE(tap);
    EXPECT_EQ(tap->t, "tap");
    EXPECT_EQ(tap->x, 1.0);
    EXPECT_EQ(tap->y, 0.75);
    EXPECT_EQ(tap->b, 2);
    EXPECT_TRUE(tap->double_click);
    const auto key = read_input_packet(json(R"(["key","KeyA",true,true])"));
    ASSERT_TRUE(key);
    EXPECT_EQ(key->code, "KeyA");
    EXPECT_TRUE(key->down);
    EXPECT_TRUE(key->ctrl);
    EXPECT_FALSE(key->alt);
}

TEST(StreamConfigPatch, ReadTable) {
    struct Case {
        const char* text;
        std::optional<StreamConfigPatch> expected;  // nullopt: refused
        const char* error = "";
    };
    const Case cases[] = {
        {R"({})", StreamConfigPatch{}},
        {R"({"fps":null,"maxWidth":800,"extra":1})", StreamConfigPatch{.max_width = 800}},
        {R"({"fps":30.0})", std::nullopt, "invalid type: floating point `30.0`, expected u32"},
        {R"({"fps":-1})", std::nullopt, "invalid value: integer `-1`, expected u32"},
        {R"({"maxWidth":4294967296})", std::nullopt, "invalid value: integer `4294967296`, expected u32"},
        {R"({"force":1})", std::nullopt, "invalid type: integer `1`, expected a boolean"},
        {R"({"fps":10,"fps":20})", std::nullopt, "duplicate field `fps`"},
        {R"([3,null,"sharp",null,"RGBA",true])",
         StreamConfigPatch{.monitor_index = 3, .quality = "sharp", .pixel_format = "RGBA", .force = true}},
        {R"([3,null])", std::nullopt, "invalid length 2, expected struct StreamConfigPatch with 6 elements"},
        {R"("fps")", std::nullopt, "invalid type: string \"fps\", expected struct StreamConfigPatch"},
    };
    for (const Case& c : cases) {
        const auto read = read_stream_config_patch(std::string_view(c.text));
        if (c.expected) {
            ASSERT_TRUE(read) << c.text << ": " << read.error();
            EXPECT_EQ(*read, *c.expected) << c.text;
        } else {
            ASSERT_FALSE(read) << c.text;
            EXPECT_EQ(read.error(), c.error) << c.text;
        }
    }
}

TEST(WrittenRecords, ExactText) {
    EXPECT_EQ(dump(write_stream_start_info({.port = 40123, .token = "ab"})),
              R"({"port":40123,"token":"ab","headerBytes":24,"httpPath":"/stream","wsPath":"/ws",)"
              R"("configPath":"/config","stopPath":"/stop"})");
    EXPECT_EQ(dump(write_hud_state({})),
              R"({"active":false,"helperName":"","armed":false,"clipAllowed":false,"localPause":false,)"
              R"("selectedMonitor":0,"monitors":[],"supportsText":false,"supportsScreenSwitch":false})");
    EXPECT_EQ(dump(write_audio_meta({48000, 2})), R"({"sampleRate":48000,"channels":2})");
    EXPECT_EQ(dump(write_saved_file_info({"a (1).txt", "/home/u/Downloads", 12})),
              R"({"savedName":"a (1).txt","savedDir":"/home/u/Downloads","size":12})");
}

}  // namespace
}  // namespace zm::remote_screen
