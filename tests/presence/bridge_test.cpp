#include "presence/bridge.hpp"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "config/build_settings.hpp"
#include "presence/loopback_client.hpp"
#include "presence/presence_state.hpp"
#include "presence/worker.hpp"
#include "shell/app.hpp"
#include "sim/test_app.hpp"

namespace zm::presence {
namespace {

using testing::LoopbackClient;
using testing::round_trip;

constexpr std::string_view SMALL_PNG = "data:image/png;base64,iVBORw0KGgo=";

std::string common_head(std::string_view status, std::string_view type, std::size_t length,
                        std::string_view origin) {
    return "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: " + std::string(type) +
           "\r\nContent-Length: " + std::to_string(length) +
           "\r\nAccess-Control-Allow-Origin: " + std::string(origin) +
           "\r\nAccess-Control-Allow-Methods: GET, POST, OPTIONS\r\nAccess-Control-Allow-Headers: "
           "Content-Type"
           "\r\nAccess-Control-Allow-Private-Network: true\r\nCache-Control: no-store\r\nConnection: "
           "close\r\n\r\n";
}

std::string full_reply(std::string_view status, std::string_view body,
                       std::string_view origin = config::SITE) {
    return common_head(status, "application/json", body.size(), origin) + std::string(body);
}

std::string error_reply(std::string_view status, std::string_view error,
                        std::string_view origin = config::SITE) {
    return full_reply(status, R"({"ok":false,"error":")" + std::string(error) + "\"}", origin);
}

// Waits a bounded time for a condition another thread brings about.
template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = std::chrono::seconds(2)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool port_refuses(std::uint16_t port) {
    return !LoopbackClient(port).connected();
}

// The core on the simulated desktop with its bridge on a free loopback port.
class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        start_presence_bridge(*sim.app);
        port = state().bridge_port;
        ASSERT_NE(port, 0);
    }
    void TearDown() override {
        stop_presence(*sim.app);
        EXPECT_TRUE(eventually([&] { return port_refuses(port); }));
    }

    PresenceState& state() { return sim.app->state<presence::PresenceState>(); }
    std::string host() const { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }
    std::string get(std::string_view target, std::string_view headers = "") const {
        return "GET " + std::string(target) + " HTTP/1.1\r\n" + host() + std::string(headers) + "\r\n";
    }
    std::string post(std::string_view body,
                     std::string_view headers = "Origin: chrome-extension://ext\r\n") const {
        return "POST /presence/browser HTTP/1.1\r\n" + host() + std::string(headers) +
               "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + std::string(body);
    }
    std::string health_body(bool enabled) const {
        return R"({"app":"zolmar-desktop","enabled":)" + std::string(enabled ? "true" : "false") +
               R"(,"ok":true,"port":)" + std::to_string(port) + R"(,"version":"1.10.1"})";
    }

    sim::TestApp sim;
    std::uint16_t port = 0;
};

TEST_F(BridgeTest, HealthIsAnsweredByteForByteAndCountsAsContactOnlyWithAnOrigin) {
    EXPECT_EQ(round_trip(port, get("/presence/health?v=3", "Origin: chrome-extension://ext\r\n")),
              full_reply("200 OK", health_body(false), "chrome-extension://ext"));
    EXPECT_EQ(state().last_bridge_contact.get(), sim.app->clock().monotonic_now());

    state().last_bridge_contact.set(std::nullopt);
    state().config.with([](PresenceConfig& c) { c.enabled = true; });
    EXPECT_EQ(round_trip(port, get("/presence/health")), full_reply("200 OK", health_body(true)));
    EXPECT_EQ(state().last_bridge_contact.get(), std::nullopt);
}

TEST_F(BridgeTest, RoutesByExactMethodAndPath) {
    const struct {
        std::string request;
        std::string reply;
    } cases[] = {
        {"get /presence/health HTTP/1.1\r\n" + host() + "\r\n", error_reply("404 Not Found", "not_found")},
        {"POST /presence/health HTTP/1.1\r\n" + host() + "\r\n", error_reply("404 Not Found", "not_found")},
        {get("/presence/browser", "Origin: chrome-extension://ext\r\n"),
         error_reply("404 Not Found", "not_found", "chrome-extension://ext")},
        {get("/presence/health/"), error_reply("404 Not Found", "not_found")},
        {get("/"), error_reply("404 Not Found", "not_found")},
        {"OPTIONS /anything HTTP/1.1\r\n" + host() + "Origin: http://localhost:5173\r\n\r\n",
         common_head("204 No Content", "text/plain", 0, "http://localhost:5173")},
        {get("/presence/health", "Origin: http://localhost\r\n"),
         error_reply("403 Forbidden", "origin_forbidden")},
        {get("/presence/health", "Origin: https://evil.example\r\n"),
         error_reply("403 Forbidden", "origin_forbidden")},
    };
    for (const auto& c : cases) EXPECT_EQ(round_trip(port, c.request), c.reply) << c.request;
    EXPECT_EQ(state().last_bridge_contact.get(), std::nullopt);
}

TEST_F(BridgeTest, RefusesRequestsNamingAnotherHost) {
    const std::string other_port = "Host: 127.0.0.1:" + std::to_string(port + 1) + "\r\n";
    for (const std::string& host_line :
         {std::string("Host: rebound.evil.example:") + std::to_string(port) + "\r\n", other_port,
          std::string()}) {
        const std::string request =
            "GET /presence/health HTTP/1.1\r\n" + host_line + "Origin: chrome-extension://ext\r\n\r\n";
        EXPECT_EQ(round_trip(port, request), error_reply("403 Forbidden", "host_forbidden")) << host_line;
    }
    const std::string by_name =
        "GET /presence/health HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\n\r\n";
    EXPECT_EQ(round_trip(port, by_name), full_reply("200 OK", health_body(false)));
    EXPECT_EQ(state().last_bridge_contact.get(), std::nullopt);
}

TEST_F(BridgeTest, AReportIsStoredReplacedAndCleared) {
    const std::string ok =
        full_reply("200 OK", R"({"enabled":false,"ok":true,"port":)" + std::to_string(port) + "}",
                   "chrome-extension://ext");
    const std::string body =
        R"({"site":" YouTube ","kind":"WATCH ","title":"Clip","artist":"Chan","icon":")" +
        std::string(SMALL_PNG) + R"(","unknown":1})";
    EXPECT_EQ(round_trip(port, post(body)), ok);
    auto stored = state().browser_report.get();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->site, "YouTube");
    EXPECT_EQ(stored->kind, "watch");
    EXPECT_EQ(stored->title, "Clip");
    EXPECT_EQ(stored->artist, "Chan");
    EXPECT_EQ(stored->app_id, "youtube");
    EXPECT_EQ(stored->icon, SMALL_PNG);
    EXPECT_EQ(state().last_bridge_contact.get(), sim.app->clock().monotonic_now());

    EXPECT_EQ(round_trip(port, post(R"({"site":"Radio","artist":"Band","appId":"radio.app"})")), ok);
    stored = state().browser_report.get();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->site, "Radio");
    EXPECT_EQ(stored->kind, "music");
    EXPECT_EQ(stored->app_id, "radio.app");

    EXPECT_EQ(round_trip(port, post(R"({"clear":true})")), ok);
    EXPECT_EQ(state().browser_report.get(), std::nullopt);

    EXPECT_EQ(round_trip(port, post(R"({"site":"Radio","artist":"Band"})")), ok);
    EXPECT_EQ(round_trip(port, post(R"({"site":"Radio"})")), ok);
    EXPECT_EQ(state().browser_report.get(), std::nullopt);
}

TEST_F(BridgeTest, AnAcceptedReportIsSharedSoonWhileSharingIsOn) {
    const auto accepted = [&](std::string_view body) {
        return round_trip(port, post(body)).substr(0, 15) == "HTTP/1.1 200 OK";
    };
    const auto shared_name = [&] {
        const auto current = state().current.get();
        return current ? current->name : std::string("none");
    };
    // Sharing off: the report is stored and nothing is scanned (a refresh would be marked
    // running before the reply leaves).
    ASSERT_TRUE(accepted(R"({"site":"YouTube","title":"Clip"})"));
    EXPECT_FALSE(state().refreshes.get().running);
    EXPECT_EQ(sim.desktop.media_sessions.requests(), 0u);

    state().config.with([](PresenceConfig& c) { c.enabled = true; });
    ASSERT_TRUE(accepted(R"({"site":"Twitch","title":"Stream"})"));
    EXPECT_TRUE(eventually([&] { return shared_name() == "Twitch"; })) << shared_name();
    // A cleared report is withdrawn as soon.
    ASSERT_TRUE(accepted(R"({"clear":true})"));
    EXPECT_TRUE(eventually([&] { return shared_name() == "none"; })) << shared_name();
}

TEST_F(BridgeTest, AnUnreadableBodyIsRefusedAndNeitherStoredNorCountedAsContact) {
    ASSERT_EQ(round_trip(port, post(R"({"site":"Radio","artist":"Band"})", "")).substr(0, 15),
              "HTTP/1.1 200 OK");
    state().last_bridge_contact.set(std::nullopt);
    for (const std::string_view body : {R"({"site":"a","site":"b"})", R"({"playing":"no"})", "[1]", "", "{"})
        EXPECT_EQ(round_trip(port, post(body)),
                  error_reply("400 Bad Request", "bad_json", "chrome-extension://ext"))
            << body;
    // A body cut short by a Content-Length below its size is read only that far.
    const std::string cut =
        "POST /presence/browser HTTP/1.1\r\n" + host() + "Content-Length: 5\r\n\r\n{\"a\":1}";
    EXPECT_EQ(round_trip(port, cut), error_reply("400 Bad Request", "bad_json"));
    EXPECT_EQ(state().last_bridge_contact.get(), std::nullopt);
    EXPECT_EQ(state().browser_report.get()->site, "Radio");
}

TEST_F(BridgeTest, BodiesUpToTheLimitAreReadAndLargerOnesGetTheWholeRefusal) {
    std::string body = R"({"site":"Radio","artist":"Band"})";
    body.resize(32768, ' ');
    EXPECT_EQ(round_trip(port, post(body)).substr(0, 15), "HTTP/1.1 200 OK");

    body.push_back(' ');
    LoopbackClient client(port);
    ASSERT_TRUE(client.connected());
    // The refusal comes before the body is read; the client is still sending when it arrives.
    (void)client.send(post(body));
    EXPECT_EQ(client.read_all(), error_reply("413 Payload Too Large", "payload_too_large"));
    EXPECT_FALSE(client.reset());
}

TEST_F(BridgeTest, AHeadThatNeverEndsGetsTheWholeRefusal) {
    LoopbackClient client(port);
    ASSERT_TRUE(client.connected());
    (void)client.send("GET /presence/health HTTP/1.1\r\n" + host() + "X-Filler: " + std::string(12000, 'x'));
    EXPECT_EQ(client.read_all(), error_reply("431 Request Header Fields Too Large", "headers_too_large"));
    EXPECT_FALSE(client.reset());
}

TEST_F(BridgeTest, AClientThatTricklesItsHeadIsDroppedAtTheConnectionsDeadline) {
    LoopbackClient slow(port);
    ASSERT_TRUE(slow.connected());
    std::atomic<bool> done = false;
    std::thread trickle([&] {
        // One byte well inside every read's time-out: only the deadline ends it.
        for (int i = 0; i < 100 && !done; ++i) {
            if (!slow.send("G")) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    // Dropped without a reply, its head never having ended.
    EXPECT_EQ(slow.read_all(BRIDGE_CONNECTION_DEADLINE + std::chrono::seconds(2)), "");
    EXPECT_TRUE(slow.closed());
    done = true;
    trickle.join();
    EXPECT_EQ(round_trip(port, get("/presence/health")), full_reply("200 OK", health_body(false)));
}

// Reads that wait far longer than a test pauses, and the usual deadline of a whole connection.
class UnhurriedBridgeTest : public BridgeTest {
protected:
    void SetUp() override {
        state().bridge_times.set({.io = std::chrono::seconds(30), .connection = std::chrono::minutes(1)});
        BridgeTest::SetUp();
    }
};

TEST_F(UnhurriedBridgeTest, AClientThatPausesWithinTheReadTimeOutIsAnswered) {
    LoopbackClient client(port);
    ASSERT_TRUE(client.connected());
    // Stalled for a second and a half inside its head, as a busy machine may stall a client: only
    // a read that waits out its whole time-out ends a connection.
    ASSERT_TRUE(client.send("GET /presence/health HTTP/1.1\r\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(client.send(host() + "\r\n"));
    EXPECT_EQ(client.read_all(), full_reply("200 OK", health_body(false)));
}

// Limits long enough that no client a test holds is cut off while it looks.
class PatientBridgeTest : public BridgeTest {
protected:
    void SetUp() override {
        state().bridge_times.set({.io = std::chrono::minutes(1), .connection = std::chrono::minutes(1)});
        BridgeTest::SetUp();
    }
};

TEST_F(PatientBridgeTest, SlowClientsAreServedSideBySideAndTheOldestMakesRoomForANewOne) {
    std::vector<std::unique_ptr<LoopbackClient>> slow;
    for (std::size_t i = 0; i < BRIDGE_MAX_CONNECTIONS; ++i) {
        slow.push_back(std::make_unique<LoopbackClient>(port));
        ASSERT_TRUE(slow.back()->connected());
        // Half a head, then nothing for as long as the test needs.
        ASSERT_TRUE(slow.back()->send("GET /presence/health HTTP/1.1\r\n"));
    }
    // None of them holds up a health check; with all of them held, the oldest gives way to it.
    EXPECT_EQ(round_trip(port, get("/presence/health")), full_reply("200 OK", health_body(false)));
    EXPECT_EQ(slow.front()->read_all(), "");
    EXPECT_TRUE(slow.front()->closed());
    // The others were waited for all along: each is answered once its head is complete.
    for (std::size_t i = 1; i < slow.size(); ++i) {
        ASSERT_TRUE(slow[i]->send(host() + "\r\n"));
        EXPECT_EQ(slow[i]->read_all(), full_reply("200 OK", health_body(false))) << i;
    }
}

TEST_F(BridgeTest, AClientThatGoesQuietIsDroppedWithoutAReplyWhenItsHeadWasIncomplete) {
    LoopbackClient quiet(port);
    ASSERT_TRUE(quiet.connected());
    ASSERT_TRUE(quiet.send("GET /presence/health HTTP/1.1\r\n"));
    EXPECT_EQ(quiet.read_all(BRIDGE_IO_TIMEOUT + std::chrono::seconds(2)), "");
    EXPECT_TRUE(quiet.closed());
    EXPECT_EQ(round_trip(port, get("/presence/health")), full_reply("200 OK", health_body(false)));
}

TEST_F(BridgeTest, StartsOnlyOnce) {
    start_presence_bridge(*sim.app);
    EXPECT_EQ(state().bridge_port, port);
}

TEST(BridgeStart, ATakenPortFallsBackToAFreeOne) {
    // One bridge holds a port, so that the next one cannot have it.
    sim::TestApp holder;
    start_presence_bridge(*holder.app);
    const std::uint16_t taken = holder.app->state<presence::PresenceState>().bridge_port;
    ASSERT_NE(taken, 0);

    sim::TestApp sim;
    sim.app->state<presence::PresenceState>().bridge_wanted_port = taken;
    start_presence_bridge(*sim.app);
    const std::uint16_t port = sim.app->state<presence::PresenceState>().bridge_port;
    EXPECT_NE(port, 0);
    EXPECT_NE(port, taken);
    EXPECT_EQ(round_trip(port, "GET /presence/health HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
                                   "\r\n\r\n")
                  .substr(0, 15),
              "HTTP/1.1 200 OK");

    stop_presence(*holder.app);
    stop_presence(*sim.app);
    EXPECT_TRUE(eventually([&] { return port_refuses(port) && port_refuses(taken); }));
}

TEST(BridgeStart, NothingStartsOncePresenceHasStopped) {
    sim::TestApp sim;
    sim.app->state<presence::PresenceState>().stopping = true;
    start_presence_bridge(*sim.app);
    EXPECT_EQ(sim.app->state<presence::PresenceState>().bridge_port, 0);
    EXPECT_FALSE(sim.app->state<presence::PresenceState>().bridge_running);
}

double cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Out of descriptors, every accept fails at once: the loop must pause between tries rather than
// take a whole core, and must still end at quit, whose wake-up connection cannot be made then.
// Run in a child of its own, whose descriptor limit it lowers.
TEST(BridgeAccept, OutOfDescriptorsTheLoopPausesAndStillEndsAtQuit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers test memory through a pipe of their own, which cannot be had here either.
    GTEST_SKIP() << "needs free descriptors under a sanitizer";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [] {
        const auto fail = [](const char* what) {
            std::fprintf(stderr, "%s\n", what);
            std::_Exit(1);
        };
        // Every descriptor below FLOOR taken, so that with the limit at FLOOR none can be had.
        constexpr int FLOOR = 64;
        std::vector<int> fillers;
        for (int fd = ::dup(2); fd >= 0 && fd < FLOOR; fd = ::dup(2)) fillers.push_back(fd);
        sim::TestApp sim;
        start_presence_bridge(*sim.app);
        const std::uint16_t port = sim.app->state<presence::PresenceState>().bridge_port;
        if (port == 0) fail("no bridge");
        // Served once, so that the bridge thread is back in its accept, holding a descriptor.
        const std::string request =
            "GET /presence/health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
        if (round_trip(port, request).empty()) fail("not served");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = FLOOR;
        if (client < 0 || ::setrlimit(RLIMIT_NOFILE, &limit) != 0) fail("no limit");
        if (::socket(AF_INET, SOCK_STREAM, 0) >= 0) fail("descriptors left");

        // Every accept of this connection fails (a blocking one may still take it, with the
        // descriptor it set aside while it waited).
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const timeval wait{.tv_sec = 3, .tv_usec = 0};
        (void)::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        if (::connect(client, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) fail("no connection");
        (void)::send(client, request.data(), request.size(), MSG_NOSIGNAL);
        char reply[512];
        (void)::recv(client, reply, sizeof reply, 0);
        ::close(client);

        const long held = sim.app.use_count();
        const double cpu_before = cpu_seconds();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        if (cpu_seconds() - cpu_before > 0.15) fail("the accept loop spins");

        stop_presence(*sim.app);
        // The loop lets go of the application as it ends.
        if (!eventually([&] { return sim.app.use_count() < held; })) fail("the accept loop did not end");
        std::_Exit(0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zm::presence
