#include "presence/bridge_http.hpp"

#include <gtest/gtest.h>

#include "presence/browser_report.hpp"

namespace zm::presence {
namespace {

constexpr std::string_view SITE = "https://zolmar.test";

TEST(BridgeHead, ContentLengthAcceptsOnlyAnOptionalPlusAndDigits) {
    const struct {
        std::string_view value;
        std::size_t length;
    } cases[] = {
        {"42", 42},       {"+42", 42}, {"0042", 42}, {"+", 0},   {"", 0},    {"-1", 0},
        {"4 2", 0},       {"42a", 0},  {"0x10", 0},  {"++1", 0}, {"1e3", 0}, {"99999999999999999999999", 0},
        {"32769", 32769},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_content_length(c.value), c.length) << c.value;
}

TEST(BridgeHead, ReadsMethodPathAndTheLastOfEachHeaderWhateverItsCase) {
    const auto head = parse_bridge_head(
        "GET  /presence/health?x=1&y  HTTP/1.1\r\n"
        " HOST : 127.0.0.1:9\r\n"
        "origin: http://a\r\n"
        "Content-Length: 7\r\n"
        "ORIGIN:  chrome-extension://abc  \r\n"
        "content-length: +12\r\n"
        "no colon here\r\n\r\n");
    EXPECT_EQ(head.method, "GET");
    EXPECT_EQ(head.path, "/presence/health");
    EXPECT_EQ(head.host, "127.0.0.1:9");
    EXPECT_EQ(head.origin, "chrome-extension://abc");
    EXPECT_EQ(head.content_length, 12u);

    const auto bare = parse_bridge_head("POST\r\n\r\n");
    EXPECT_EQ(bare.method, "POST");
    EXPECT_EQ(bare.path, "");
    EXPECT_EQ(bare.origin, std::nullopt);
    EXPECT_EQ(bare.content_length, 0u);

    // Bytes that are not UTF-8 cannot bring an ill-formed value further in.
    EXPECT_EQ(parse_bridge_head("GET / HTTP/1.1\r\nOrigin: http://\xff\r\n\r\n").origin,
              "http://\xef\xbf\xbd");
}

TEST(BridgeHead, FindsTheEndOfTheHeadOnlyAtABlankLine) {
    EXPECT_EQ(find_head_end("GET / HTTP/1.1\r\nHost: x\r\n\r\nbody"), 27u);
    EXPECT_EQ(find_head_end("GET / HTTP/1.1\r\nHost: x\r\n\n"), std::nullopt);
    EXPECT_EQ(find_head_end("GET / HTTP/1.1\r\n"), std::nullopt);
}

TEST(BridgeOrigin, AnswersTheExtensionTheSiteAndLocalPagesWithANumericPort) {
    const struct {
        std::optional<std::string> origin;
        std::optional<std::string> allowed;
    } cases[] = {
        {std::nullopt, std::string(SITE)},
        {"", std::string(SITE)},
        {std::string(SITE), std::string(SITE)},
        {"chrome-extension://abcdef", "chrome-extension://abcdef"},
        {"http://localhost:3000", "http://localhost:3000"},
        {"http://127.0.0.1:65535", "http://127.0.0.1:65535"},
        {"http://localhost", std::nullopt},
        {"http://localhost:", std::nullopt},
        {"http://localhost:3000.evil.example", std::nullopt},
        {"http://localhost:3000/", std::nullopt},
        {"http://127.0.0.1:65536", std::nullopt},
        {"http://127.0.0.1:123456", std::nullopt},
        {"https://localhost:3000", std::nullopt},
        {"CHROME-EXTENSION://abcdef", std::nullopt},
        {"https://zolmar.test.evil.example", std::nullopt},
        {"https://ZOLMAR.test", std::nullopt},
        {"null", std::nullopt},
        {"chrome-extension://a\rSet-Cookie: x", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(allowed_bridge_origin(c.origin, SITE), c.allowed) << c.origin.value_or("(absent)");
}

TEST(BridgeHost, OnlyTheLoopbackNamesWithTheBoundPort) {
    const struct {
        std::optional<std::string> host;
        bool allowed;
    } cases[] = {
        {"127.0.0.1:47831", true},
        {"localhost:47831", true},
        {"LocalHost:47831", true},
        {std::nullopt, false},
        {"", false},
        {"127.0.0.1", false},
        {"localhost", false},
        {"127.0.0.1:47832", false},
        {"127.0.0.1:047831", false},
        {"evil.example:47831", false},
        {"localhost.evil.example:47831", false},
        {"[::1]:47831", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_bridge_host(c.host, 47831), c.allowed) << c.host.value_or("(absent)");
}

TEST(BridgeReplyText, HeadAndBodyInOnePiece) {
    EXPECT_EQ(format_bridge_reply(bridge_error_reply("404 Not Found", "not_found", SITE)),
              "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nContent-Length: 32\r\n"
              "Access-Control-Allow-Origin: https://zolmar.test\r\nAccess-Control-Allow-Methods: GET, POST, "
              "OPTIONS\r\n"
              "Access-Control-Allow-Headers: Content-Type\r\nAccess-Control-Allow-Private-Network: true\r\n"
              "Cache-Control: no-store\r\nConnection: close\r\n\r\n"
              R"({"ok":false,"error":"not_found"})");
}

TEST(BrowserMediaInReader, RefusesWhatIsNotAnObjectOfTheRightTypes) {
    const std::string_view unreadable[] = {
        "",
        "[]",
        "\"site\"",
        R"({"site":"a","site":"b"})",
        R"({"site":1})",
        R"({"playing":"yes"})",
        R"({"clear":1})",
        R"({"icon":{}})",
        R"({"title":"a"} x)",
        R"({"title":"a",})",
        "{\"title\":\"\xff\"}",
        R"({"title":"a")",
    };
    for (const auto body : unreadable) EXPECT_FALSE(read_browser_media_in(body)) << body;

    const auto in =
        read_browser_media_in(R"({"site":null,"title":"T","playing":true,"extra":[1,2],"appId":"x"})");
    ASSERT_TRUE(in);
    EXPECT_EQ(in->site, std::nullopt);
    EXPECT_EQ(in->title, "T");
    EXPECT_EQ(in->playing, true);
    EXPECT_EQ(in->app_id, "x");
}

TEST(BrowserReport, KeptOnlyWithASiteAndATitleOrArtist) {
    const auto now = platform::Clock::MonotonicTime(std::chrono::seconds(7));
    const struct {
        std::string_view body;
        bool kept;
    } cases[] = {
        {R"({"site":"YouTube","title":"T"})", true},
        {R"({"site":"YouTube","artist":"A"})", true},
        {R"({"site":"YouTube"})", false},
        {R"({"site":"  ","title":"T"})", false},
        {R"({"title":"T","artist":"A"})", false},
        {R"({"site":"YouTube","title":"T","playing":false})", false},
        {R"({"site":"YouTube","title":"T","clear":true})", false},
        {R"({"site":"YouTube","title":"T","clear":false,"playing":true})", true},
        {R"({"clear":true})", false},
    };
    for (const auto& c : cases) {
        const auto in = read_browser_media_in(c.body);
        ASSERT_TRUE(in) << c.body;
        EXPECT_EQ(browser_report_from(*in, now).has_value(), c.kept) << c.body;
    }
}

TEST(BrowserReport, CleansEveryTextAndFoldsTheKind) {
    const auto now = platform::Clock::MonotonicTime(std::chrono::seconds(7));
    const std::string long_title(100, 't');
    BrowserMediaIn in{.site = "  My\tSite ", .kind = "WATCH ", .title = long_title, .artist = "a\nb"};
    auto report = browser_report_from(in, now);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->site, "My Site");
    EXPECT_EQ(report->kind, "watch");
    EXPECT_EQ(report->title, std::string(64, 't'));
    EXPECT_EQ(report->artist, "a b");
    EXPECT_EQ(report->app_id, "mysite");  // from the site when the page names none
    EXPECT_EQ(report->icon, std::nullopt);
    EXPECT_EQ(report->received_at, now);

    const struct {
        std::optional<std::string> kind;
        std::string_view stored;
    } kinds[] = {{"media", "media"}, {" Media", "media"},     {"watch", "watch"},   {"music", "music"},
                 {"video", "music"}, {std::nullopt, "music"}, {"watching", "music"}};
    for (const auto& k : kinds) {
        in.kind = k.kind;
        EXPECT_EQ(browser_report_from(in, now)->kind, k.stored) << k.kind.value_or("(absent)");
    }

    in.app_id = " com.example .player ";
    in.icon = "https://example.com/icon.png";
    report = browser_report_from(in, now);
    EXPECT_EQ(report->app_id, "com.example.player");
    EXPECT_EQ(report->icon, std::nullopt);
}

}  // namespace
}  // namespace zm::presence
