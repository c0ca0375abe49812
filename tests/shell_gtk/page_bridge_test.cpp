#include "shell/gtk/page_bridge.hpp"

#include <gtest/gtest.h>

namespace zm::shell::gtk {
namespace {

TEST(PageBridge, ReadsTheCommandFromThePath) {
    const struct {
        const char* path;
        std::optional<BridgeTarget> target;
    } cases[] = {
        {"/json/notify", BridgeTarget{"notify", false}},
        {"/bytes/remote_screen_file_chunk", BridgeTarget{"remote_screen_file_chunk", true}},
        {"/json/plugin%3Awindow%7Cstart_dragging", BridgeTarget{"plugin:window|start_dragging", false}},
        {"/json/", std::nullopt},
        {"/text/notify", std::nullopt},
        {"/json/bad%zz", BridgeTarget{"bad%zz", false}},  // the name then matches no grant
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto target = parse_bridge_path(c.path);
        ASSERT_EQ(target.has_value(), c.target.has_value()) << c.path;
        if (!target) continue;
        EXPECT_EQ(target->command, c.target->command);
        EXPECT_EQ(target->bytes, c.target->bytes);
    }
}

TEST(PageBridge, ReadsThePayloadOfACall) {
    const BridgeTarget json{"c", false};
    EXPECT_EQ(read_call_payload(json, R"({"a":[1,{"b":null}]})"),
              Payload(Json::parse(R"({"a":[1,{"b":null}]})")));
    // Bytes stay as sent, even when they look like JSON.
    EXPECT_EQ(read_call_payload(BridgeTarget{"c", true}, R"({"a":1,"a":2})"),
              Payload(Bytes{'{', '"', 'a', '"', ':', '1', ',', '"', 'a', '"', ':', '2', '}'}));
    const struct {
        const char* body;
        const char* error;
    } refused[] = {
        {R"({"x":0.5,"x":0.9})", R"(bad_json: duplicate key "x")"},
        {R"({"packet":{"t":"move","x":1,"x":2}})", R"(bad_json: duplicate key "x")"},
        {"{", "bad_json: "},
        {"", "bad_json: "},
    };
    for (const auto& c : refused) {
        const auto payload = read_call_payload(json, c.body);
        ASSERT_FALSE(payload) << c.body;
        EXPECT_TRUE(payload.error().starts_with(c.error)) << payload.error();
    }
}

TEST(PageBridge, ReadsReplyPathsAndTheAskForSharedMemory) {
    EXPECT_EQ(parse_reply_path("/reply/0123abcd"), "0123abcd");
    EXPECT_EQ(parse_reply_path("/reply/"), std::nullopt);
    EXPECT_EQ(parse_reply_path("/json/reply"), std::nullopt);
    const struct {
        const char* url;
        bool asks;
    } cases[] = {
        {"zolmar-ipc://localhost/bytes/echo?reply=slot", true},
        {"zolmar-ipc://localhost/json/echo?reply=slot#x", true},
        {"zolmar-ipc://localhost/json/echo", false},
        {"zolmar-ipc://localhost/json/echo?reply=slots", false},
        {"zolmar-ipc://localhost/json/echo?x=1&reply=slot", false},
        {"zolmar-ipc://localhost/json/echo?", false},
    };
    for (const auto& c : cases) EXPECT_EQ(asks_for_slot_reply(c.url), c.asks) << c.url;
}

TEST(PageBridge, OnlyTheLocalOriginIsLocal) {
    const struct {
        std::optional<std::string_view> header;
        bool local;
        const char* url;
    } cases[] = {
        {"zolmar-app://localhost", true, ""},
        {"https://zolmar.app", false, "https://zolmar.app/"},
        {"https://127.0.0.1:8443", false, "https://127.0.0.1:8443/"},
        // Near misses of the local origin are ordinary remote origins.
        {"zolmar-app://localhost.evil", false, "zolmar-app://localhost.evil/"},
        {"null", false, ""},
        {"", false, ""},
        {std::nullopt, false, ""},
    };
    for (const auto& c : cases) {
        const auto origin = page_origin_from_header(c.header);
        EXPECT_EQ(origin.local, c.local) << c.header.value_or("<none>");
        EXPECT_EQ(origin.url, c.url);
    }
    EXPECT_EQ(local_page_url("/hud.html"), "zolmar-app://localhost/hud.html");
    EXPECT_EQ(local_page_url("index.html"), "zolmar-app://localhost/index.html");
}

}  // namespace
}  // namespace zm::shell::gtk
