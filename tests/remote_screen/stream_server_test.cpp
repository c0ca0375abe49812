#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "config/build_settings.hpp"
#include "remote/commands.hpp"
#include "remote/remote_state.hpp"
#include "remote_screen/commands.hpp"
#include "remote_screen/screen_capture_state.hpp"
#include "remote_screen/stream_client.hpp"
#include "remote_screen/stream_server.hpp"
#include "remote_screen/stream_session.hpp"
#include "sim/test_app.hpp"

namespace zm::remote_screen {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// The reply head every small answer of the server has, with its status, type, length and
// echoed Origin.
std::string reply(std::string_view status, std::string_view type, std::string_view origin,
                  std::string_view body) {
    return "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: " + std::string(type) +
           "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nAccess-Control-Allow-Origin: " +
           std::string(origin) +
           "\r\nAccess-Control-Allow-Methods: GET, POST, OPTIONS\r\nAccess-Control-Allow-Headers: "
           "Content-Type\r\n"
           "Vary: Origin\r\nConnection: close\r\n\r\n" +
           std::string(body);
}

// The accept loop lets go of its listener within one of its polling rounds.
bool port_closes(std::uint16_t port) {
    for (int i = 0; i < 100; ++i) {
        if (!RawClient(port, 100ms).connected()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

class StreamServer : public ::testing::Test {
protected:
    StreamServer() {
        // A small monitor keeps every whole frame small.
        sim.desktop.screen.set_monitors({{0, 0, 320, 180, true}});
        sim.desktop.screen.fill(0xFF445566);
        EXPECT_TRUE(remote::remote_set_enabled(*sim.app, "main", true));
        EXPECT_TRUE(remote::remote_set_screen(*sim.app, "main", true));
        start();
    }
    ~StreamServer() override {
        stop_screen_sharing(*sim.app);
        // Connection threads hold the application; let them see the stop.
        for (int i = 0; i < 400 && sim.app.use_count() > 1; ++i) std::this_thread::sleep_for(5ms);
    }

    void start(std::uint32_t fps = 30) {
        auto started = start_stream_server(*sim.app, {.max_width = 320, .fps = fps});
        ASSERT_TRUE(started) << started.error();
        port = started->port;
        token = started->token;
    }
    std::string request(std::string_view method, std::string_view target, std::string_view headers = "",
                        std::string_view body = "") {
        return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
               std::string(headers) + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
               std::string(body);
    }
    StreamShared& shared() { return sim.app->state<remote_screen::ScreenCaptureState>().stream; }

    sim::TestApp sim;
    std::uint16_t port = 0;
    std::string token;
};

TEST_F(StreamServer, SmallRequestsGetTheirExactReplies) {
    const std::string site(config::SITE);
    struct Case {
        std::string request;
        std::string expected;
    };
    const Case cases[] = {
        {request("GET", "/stream?token=" + token, "Origin: http://evil.test\r\n"),
         reply("403 Forbidden", "text/plain", "http://evil.test", "forbidden")},
        {request("OPTIONS", "/config"), reply("204 No Content", "text/plain", site, "")},
        {request("GET", "/stream?token=0000"), reply("401 Unauthorized", "text/plain", site, "unauthorized")},
        {request("POST", "/config"), reply("401 Unauthorized", "text/plain", site, "unauthorized")},
        {request("GET", "/config?token=" + token, "Origin: http://localhost:5173\r\n"),
         reply("404 Not Found", "text/plain", "http://localhost:5173", "not_found")},
        {request("post", "/stop?token=" + token), reply("404 Not Found", "text/plain", site, "not_found")},
        {request("POST", "/config?x=1&token=" + token, "", R"({"fps":12})"),
         reply("200 OK", "application/json", site, R"({"ok":true})")},
        {request("POST", "/config?token=" + token, "", "not json"),
         reply("200 OK", "application/json", site, R"({"ok":true})")},
    };
    for (const Case& c : cases) EXPECT_EQ(round_trip(port, c.request), c.expected) << c.request;
    EXPECT_EQ(shared().settings.get().fps, 12u);
}

TEST_F(StreamServer, OriginIsCheckedBeforeTheToken) {
    struct Case {
        const char* origin;
        bool allowed;
    };
    const Case cases[] = {
        {"HTTP://LOCALHOST/", true},      {"http://127.0.0.1:8080", true},
        {"zolmar-app://localhost", true}, {"  http://localhost//  ", true},
        {"http://localhost:80a", false},  {"http://localhost.evil.test", false},
        {"http://localhost:", false},     {"HTTP://LOCALHOST:80", false},
        {"https://localhost", false},     {"null", false},
    };
    for (const Case& c : cases) {
        const std::string answer = round_trip(
            port, request("GET", "/stream?token=wrong", "Origin: " + std::string(c.origin) + "\r\n"));
        const std::string status = answer.substr(0, answer.find("\r\n"));
        EXPECT_EQ(status, c.allowed ? "HTTP/1.1 401 Unauthorized" : "HTTP/1.1 403 Forbidden") << c.origin;
    }
    const std::string echoed = round_trip(port, request("OPTIONS", "/", "Origin: HTTP://LOCALHOST/\r\n"));
    EXPECT_NE(echoed.find("Access-Control-Allow-Origin: HTTP://LOCALHOST/\r\n"), std::string::npos);
}

TEST_F(StreamServer, ALongConfigBodyIsAnsweredWithoutAReset) {
    std::string body = R"({"fps":7,"pad":")" + std::string(20000 - 18, 'x') + R"("})";
    ASSERT_EQ(body.size(), 20000u);
    bool reset = true;
    const std::string answer = round_trip(port, request("POST", "/config?token=" + token, "", body), &reset);
    EXPECT_EQ(answer, reply("200 OK", "application/json", config::SITE, R"({"ok":true})"));
    EXPECT_FALSE(reset);
    // Only the first 8192 bytes were read: that is no JSON, so nothing changed.
    EXPECT_EQ(shared().settings.get().fps, 30u);
}

TEST_F(StreamServer, AnAbortedConnectionLeavesTheServerAccepting) {
    for (int i = 0; i < 3; ++i) {
        RawClient aborted(port);
        ASSERT_TRUE(aborted.connected());
        aborted.send("GET /str");
        aborted.abort();
    }
    EXPECT_EQ(round_trip(port, request("POST", "/config?token=" + token, "", "{}")),
              reply("200 OK", "application/json", config::SITE, R"({"ok":true})"));
}

TEST_F(StreamServer, SixteenTrickledHeadsGiveWayToTheViewer) {
    // Each client sends its head a byte every 300 ms: every slot is taken, and no head ends.
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < MAX_STREAM_CONNECTIONS; ++i) {
        slow.push_back(std::make_unique<RawClient>(port, 100ms));
        ASSERT_TRUE(slow.back()->connected());
        ASSERT_TRUE(slow.back()->send("G"));
    }
    std::atomic<bool> done = false;
    std::thread trickle([&] {
        for (int round = 0; round < 25 && !done; ++round) {
            std::this_thread::sleep_for(300ms);
            for (const auto& client : slow) client->send("E");
        }
    });
    // The accept loop takes them within a few of its 15 ms rounds.
    std::this_thread::sleep_for(200ms);

    EXPECT_EQ(round_trip(port, request("POST", "/config?token=" + token, "", R"({"fps":9})")),
              reply("200 OK", "application/json", config::SITE, R"({"ok":true})"));
    EXPECT_EQ(shared().settings.get().fps, 9u);
    // The viewer took the oldest one's place.
    EXPECT_TRUE(slow.front()->ended());
    EXPECT_FALSE(slow.back()->ended());
    // The rest are ended 3 s after their accept, however they go on trickling.
    const auto give_up = std::chrono::steady_clock::now() + 8s;
    for (const auto& client : slow)
        while (!client->ended() && std::chrono::steady_clock::now() < give_up) {
        }
    EXPECT_LT(std::chrono::steady_clock::now(), give_up);
    done = true;
    trickle.join();
}

TEST_F(StreamServer, ExtraConnectionsBeyondSixteenPastTheirHeadsAreClosedAtOnce) {
    // Each has sent a whole head with the token and holds its slot while its body is awaited.
    std::vector<std::unique_ptr<RawClient>> waiting;
    for (int i = 0; i < MAX_STREAM_CONNECTIONS; ++i) {
        waiting.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(
            waiting.back()->send("POST /config?token=" + token + " HTTP/1.1\r\nContent-Length: 9\r\n\r\n"));
    }
    std::this_thread::sleep_for(200ms);
    RawClient extra(port, 1s);
    ASSERT_TRUE(extra.connected());
    extra.send(request("OPTIONS", "/"));
    EXPECT_EQ(extra.read_all(), "");
    waiting.clear();
    std::string answer;
    for (int i = 0; i < 100 && answer.empty(); ++i) {
        answer = round_trip(port, request("OPTIONS", "/"));
        if (answer.empty()) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 204 No Content"));
}

TEST_F(StreamServer, StopAndRestartGiveANewPortAndToken) {
    const std::uint16_t old_port = port;
    const std::string old_token = token;
    EXPECT_EQ(round_trip(port, request("POST", "/stop?token=" + token)),
              reply("200 OK", "application/json", config::SITE, R"({"ok":true})"));
    EXPECT_FALSE(shared().running);
    EXPECT_FALSE(stop_stream_server(shared()));
    start();
    EXPECT_NE(token, old_token);
    EXPECT_EQ(token.size(), 64u);
    if (port == old_port) GTEST_SKIP() << "the system gave the same port again";
    EXPECT_TRUE(port_closes(old_port));
    const std::string refused = round_trip(port, request("GET", "/stream?token=" + old_token));
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 401 Unauthorized"));
}

TEST_F(StreamServer, ChunkedStreamFramesEachMessageAndKeepsAStaticScreenAlive) {
    RawClient viewer(port);
    ASSERT_TRUE(viewer.send(request("GET", "/stream?token=" + token, "Origin: http://localhost\r\n")));
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n"
        "Cache-Control: no-cache, no-store, must-revalidate\r\nX-Content-Type-Options: nosniff\r\n"
        "Access-Control-Allow-Origin: http://localhost\r\nVary: Origin\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(viewer.read_exactly(head.size()), head);
    auto read_message = [&]() -> Bytes {
        const std::string size_line = viewer.read_line();
        const std::size_t chunk = std::stoul(size_line, nullptr, 16);
        const std::string data = viewer.read_exactly(chunk);
        EXPECT_EQ(viewer.read_exactly(2), "\r\n");
        if (data.size() < 4) return {};
        const std::uint32_t length = std::uint8_t(data[0]) | std::uint8_t(data[1]) << 8 |
                                     std::uint8_t(data[2]) << 16 | std::uint32_t(std::uint8_t(data[3])) << 24;
        EXPECT_EQ(length + 4, chunk);
        EXPECT_EQ(size_line, chunk_prefix(length).substr(0, size_line.size()));
        return Bytes(data.begin() + 4, data.end());
    };
    const Bytes first = read_message();
    ASSERT_EQ(first.size(), 24u + 320 * 180 * 4);
    EXPECT_EQ(kind_of(first), 0);
    EXPECT_EQ(first[10], FLAG_CAPTURE_TIME);
    // Nothing changes: only keep-alive headers, about every half second rather than every round.
    // The half second runs from the previous send, the time stamp from the capture before the
    // next one, so stamps may lie closer by the length of a capture (long under a sanitizer).
    std::uint64_t previous = capture_time_of(first);
    for (int i = 0; i < 2; ++i) {
        const Bytes keep_alive = read_message();
        ASSERT_EQ(keep_alive.size(), 24u);
        EXPECT_EQ(kind_of(keep_alive), 1);
        // The sizes of the picture it keeps alive: 320 x 180 of a 320 x 180 monitor.
        EXPECT_EQ(Bytes(keep_alive.begin() + 2, keep_alive.begin() + 10),
                  (Bytes{0x40, 0x01, 0xB4, 0x00, 0x40, 0x01, 0xB4, 0x00}));
        const std::uint64_t at = capture_time_of(keep_alive);
        EXPECT_GE(at - previous, 400'000u);
        EXPECT_LT(at - previous, 1'500'000u);
        previous = at;
    }
    stop_stream_server(shared());
    EXPECT_TRUE(viewer.read_all().ends_with("0\r\n\r\n"));
}

TEST_F(StreamServer, ViewersMayCarryTheTokenInTheirProtocolList) {
    WsViewer viewer(port, "/anything", "http://127.0.0.1:3000", "other, zolmar-screen." + token);
    ASSERT_TRUE(viewer.open());
    EXPECT_EQ(viewer.response()[boost::beast::http::field::sec_websocket_protocol], "zolmar-screen." + token);
    const auto first = viewer.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(kind_of(*first), 0);
}

TEST_F(StreamServer, ASecondViewerTakesOverAndRefusedUpgradesChangeNothing) {
    WsViewer first(port, "/ws?token=" + token);
    ASSERT_TRUE(first.open());
    ASSERT_TRUE(first.next());
    WsViewer wrong_origin(port, "/ws?token=" + token, "http://localhost.evil.test");
    EXPECT_FALSE(wrong_origin.open());
    WsViewer wrong_token(port, "/ws?token=" + std::string(64, '0'));
    EXPECT_FALSE(wrong_token.open());
    sim.desktop.screen.fill(0xFF000001);  // the first viewer is still served
    const auto still = first.next();
    ASSERT_TRUE(still);
    EXPECT_EQ(kind_of(*still), 0);

    WsViewer second(port, "/ws?token=" + token);
    ASSERT_TRUE(second.open());
    std::optional<Bytes> message;
    while ((message = first.next())) {
    }
    EXPECT_TRUE(first.closed());
    // The screen did not change, yet the newcomer's first frame is a whole picture.
    const auto taken = second.next();
    ASSERT_TRUE(taken);
    EXPECT_EQ(kind_of(*taken), 0);
}

TEST_F(StreamServer, ViewerMessagesChangeSettingsAnswerPingsAndStop) {
    WsViewer viewer(port, "/ws?token=" + token);
    ASSERT_TRUE(viewer.open());
    ASSERT_TRUE(viewer.next());
    ASSERT_TRUE(viewer.send_text(R"({"fps":12,"force":true})"));
    ASSERT_TRUE(viewer.send_text("not json"));
    // A keep-alive may already be on its way; the forced frame that follows comes whole.
    std::optional<Bytes> forced;
    for (int i = 0; i < 4 && (forced = viewer.next()) && kind_of(*forced) != 0; ++i) {
    }
    ASSERT_TRUE(forced);
    EXPECT_EQ(kind_of(*forced), 0);
    EXPECT_EQ(shared().settings.get().fps, 12u);
    // A field named twice refuses the whole message; the pong shows it was read.
    ASSERT_TRUE(viewer.send_text(R"({"fps":25,"fps":25})"));
    ASSERT_TRUE(viewer.ping("abc"));
    for (int i = 0; i < 5 && viewer.pongs().empty(); ++i) (void)viewer.next();
    EXPECT_EQ(viewer.pongs(), (std::vector<std::string>{"abc"}));
    EXPECT_EQ(shared().settings.get().fps, 12u);
    ASSERT_TRUE(viewer.send_text(R"({"stop":true})"));
    std::optional<Bytes> message;
    while ((message = viewer.next())) {
    }
    EXPECT_TRUE(viewer.closed());
    EXPECT_FALSE(shared().running);
    EXPECT_TRUE(port_closes(port));
}

TEST_F(StreamServer, ScreenAccessSwitchedOffMidStreamSendsSharingOffAndCloses) {
    WsViewer viewer(port, "/ws?token=" + token);
    ASSERT_TRUE(viewer.open());
    ASSERT_TRUE(viewer.next());
    sim.app->state<remote::RemoteState>().settings.with([](auto& s) { s.config.screen_enabled = false; });
    std::optional<Bytes> last;
    for (auto message = viewer.next(); message; message = viewer.next()) last = message;
    ASSERT_TRUE(last);
    EXPECT_EQ(*last, (Bytes{3,           0,           0,           0,           0,           0,
                            0,           0,           0,           0,           4,           0,
                            0,           0,           0,           0,           (*last)[16], (*last)[17],
                            (*last)[18], (*last)[19], (*last)[20], (*last)[21], (*last)[22], (*last)[23]}));
    EXPECT_TRUE(viewer.closed());
    EXPECT_FALSE(shared().running);
    EXPECT_TRUE(port_closes(port));
}

TEST_F(StreamServer, FramesArePacedByTheRate) {
    for (const std::uint32_t fps : {10u, 30u, 60u}) {
        start(fps);
        std::atomic<bool> painting{true};
        std::thread painter([&] {
            for (std::uint32_t c = 0; painting; ++c) {
                sim.desktop.screen.fill(0xFF000000 | c);
                std::this_thread::sleep_for(5ms);
            }
        });
        WsViewer viewer(port, "/ws?token=" + token);
        std::vector<std::uint64_t> times;
        for (int i = 0; i < 12 && viewer.open(); ++i) {
            const auto message = viewer.next();
            if (!message) break;
            if (kind_of(*message) == 0) times.push_back(capture_time_of(*message));
        }
        painting = false;
        painter.join();
        ASSERT_GE(times.size(), 6u) << fps;
        const double mean = double(times.back() - times.front()) / double(times.size() - 1);
        const double interval = 1e6 / fps;
        // Never faster than the rate; a loaded machine may make it slower, but a changing screen
        // is never left waiting for the half-second keep-alive.
        EXPECT_GE(mean, interval * 0.9) << fps;
        EXPECT_LT(mean, interval + 250'000) << fps;
    }
}

}  // namespace
}  // namespace zm::remote_screen
