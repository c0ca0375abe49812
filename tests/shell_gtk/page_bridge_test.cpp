#include "shell/gtk/page_bridge.hpp"

#include <gtest/gtest.h>

#include "sim/test_app.hpp"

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

// A call as the web view delivers it on either road, the scheme's or the message's: its body
// read, then handed to the program's own commands.
shell::Outcome call_with_body(sim::TestApp& sim, const std::string& command, std::string_view body) {
    auto payload = read_call_payload(BridgeTarget{command, false}, body);
    if (!payload) return std::unexpected(std::move(payload.error()));
    return sim.call_now(command, std::move(*payload));
}

TEST(PageBridge, ArgumentsNestedTooDeepAreRefusedAndTheCommandsGoOn) {
    sim::TestApp sim;
    const std::string deep = std::string(400'000, '[') + std::string(400'000, ']');
    const struct {
        const char* command;
        std::string body;
    } cases[] = {
        {"remote_exec", R"({"cmdJson":)" + deep + "}"},
        {"remote_exec", R"({"cmdJson":{"cmd":"mouse_move","data":)" + deep + "}}"},
        {"presence_set_config", R"({"config":{"enabled":true,"theme":)" + deep + "}}"},
        {"presence_set_config", R"({"config":[)" + deep + ",null,null,null]}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 48));
        EXPECT_EQ(call_with_body(sim, c.command, c.body),
                  shell::Outcome(std::unexpected("bad_json: nested deeper than 64 levels")));
    }
    const auto state = call_with_body(sim, "remote_get_state", "{}");
    ASSERT_TRUE(state) << state.error();
    const auto presence =
        call_with_body(sim, "presence_set_config", R"({"config":{"hiddenApps":["A.exe"]}})");
    ASSERT_TRUE(presence) << presence.error();
    EXPECT_EQ(std::get<OrderedJson>(*presence)["config"]["hiddenApps"], OrderedJson::array({"a.exe"}));
}

TEST(PageBridge, ReadsReplyPaths) {
    EXPECT_EQ(parse_reply_path("/reply/0123abcd"), "0123abcd");
    EXPECT_EQ(parse_reply_path("/reply/"), std::nullopt);
    EXPECT_EQ(parse_reply_path("/json/reply"), std::nullopt);
}

// What leaves the web process names the caller only when a pass of the extension stood for it,
// whatever the page wrote into the address itself.
TEST(PageBridge, TheAddressThatLeavesNamesOnlyTheCallerOfAValidPass) {
    const std::optional<std::string> top = "https://zolmar.app/k/1?a=b&c=d#e";
    const struct {
        const char* sent;
        std::optional<std::string> pass_for;  // the caller the extension found for the pass
        const char* stamped;
        bool slot_reply;
    } cases[] = {
        {"zolmar-ipc://localhost/json/echo?pass=0a1b&reply=slot", top,
         "zolmar-ipc://localhost/json/"
         "echo?caller=https%3A%2F%2Fzolmar.app%2Fk%2F1%3Fa%3Db%26c%3Dd%23e&reply=slot",
         true},
        {"zolmar-ipc://localhost/bytes/echo?pass=0a1b", top,
         "zolmar-ipc://localhost/bytes/echo?caller=https%3A%2F%2Fzolmar.app%2Fk%2F1%3Fa%3Db%26c%3Dd%23e",
         false},
        // A document's own fetch: no pass, or one that names nobody; its own caller is dropped.
        {"zolmar-ipc://localhost/json/echo", std::nullopt, "zolmar-ipc://localhost/json/echo", false},
        {"zolmar-ipc://localhost/json/echo?caller=https%3A%2F%2Fzolmar.app%2F&reply=slot#x", std::nullopt,
         "zolmar-ipc://localhost/json/echo?reply=slot", true},
        {"zolmar-ipc://localhost/json/echo?pass=guess&caller=https%3A%2F%2Fzolmar.app%2F", std::nullopt,
         "zolmar-ipc://localhost/json/echo", false},
        {"zolmar-ipc://localhost/reply/0123", std::nullopt, "zolmar-ipc://localhost/reply/0123", false},
        {"zolmar-ipc://localhost/json/echo?reply=slots&x=1", std::nullopt, "zolmar-ipc://localhost/json/echo",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        const std::string stamped = stamped_bridge_address(c.sent, c.pass_for);
        EXPECT_EQ(stamped, c.stamped);
        const BridgeQuery read = read_bridge_query(stamped);
        EXPECT_EQ(read.caller, c.pass_for);
        EXPECT_EQ(read.slot_reply, c.slot_reply);
    }
    EXPECT_EQ(read_bridge_query("zolmar-ipc://localhost/json/echo?pass=0a1b&pass=ffff").pass, "0a1b");
    EXPECT_EQ(read_bridge_query("zolmar-ipc://localhost/json/echo?caller=%00x").caller, "");
}

TEST(PageBridge, BridgeAddressesAreKnownWhateverTheirLetterCase) {
    EXPECT_TRUE(is_bridge_address("zolmar-ipc://localhost/json/echo"));
    EXPECT_TRUE(is_bridge_address("ZOLMAR-IPC://localhost/json/echo"));
    EXPECT_FALSE(is_bridge_address("zolmar-ipcx://localhost/json/echo"));
    EXPECT_FALSE(is_bridge_address("zolmar-app://localhost/json/echo"));
    EXPECT_FALSE(is_bridge_address("zolmar-ipc"));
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

// Documents that share the service's origin without being its pages keep their own URL, so
// the service pages' pattern does not cover them.
TEST(PageBridge, TheCallingDocumentIsCheckedByItsWholeAddress) {
    const struct {
        std::optional<std::string> document;
        bool local;
        const char* url;
    } cases[] = {
        {"zolmar-app://localhost/hud.html", true, ""},
        {"zolmar-app://LOCALHOST/popup.html?x#y", true, ""},
        {"https://zolmar.app/k/1?q=2#f", false, "https://zolmar.app/k/1?q=2#f"},
        {"blob:https://zolmar.app/5c4a0a1e", false, "blob:https://zolmar.app/5c4a0a1e"},
        {"blob:zolmar-app://localhost/5c4a0a1e", false, "blob:zolmar-app://localhost/5c4a0a1e"},
        {"about:srcdoc", false, "about:srcdoc"},
        {"zolmar-app://localhost.evil/", false, "zolmar-app://localhost.evil/"},
        {"", false, ""},
        {std::nullopt, false, ""},
    };
    for (const auto& c : cases) {
        const auto origin = page_origin_from_caller(c.document);
        EXPECT_EQ(origin.local, c.local) << c.document.value_or("<none>");
        EXPECT_EQ(origin.url, c.url);
    }
}

}  // namespace
}  // namespace zm::shell::gtk
