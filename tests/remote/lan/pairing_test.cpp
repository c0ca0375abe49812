#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "remote/lan/http_reply.hpp"
#include "remote/lan/lan_addresses.hpp"
#include "remote/lan/lan_server.hpp"
#include "remote/lan/pairing.hpp"
#include "remote/lan/qr_svg.hpp"

namespace zm::remote::lan {
namespace {

using namespace std::chrono_literals;

TEST(LanPairing, PinsAreSixDigitsAndTokensFortyEightHexDigits) {
    EXPECT_EQ(pin_text(42), "000042");
    EXPECT_EQ(pin_text(0), "000000");
    EXPECT_EQ(pin_text(999999), "999999");
    const std::regex pin("[0-9]{6}"), token("[0-9a-f]{48}");
    std::set<std::string> tokens;
    for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(std::regex_match(make_pin(), pin));
        const std::string t = make_token();
        EXPECT_TRUE(std::regex_match(t, token)) << t;
        tokens.insert(t);
    }
    EXPECT_EQ(tokens.size(), 50u);
}

TEST(LanHttp, RequestsAreRoutedByMethodPathAndUpgrade) {
    const std::pair<std::string, Route> cases[] = {
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", Route::page},
        {"get /index.html?x=1 HTTP/1.1\r\n\r\n", Route::page},
        {"GET /?t=abc HTTP/1.1\r\n\r\n", Route::page},
        {"GET /health HTTP/1.1\r\n\r\n", Route::health},
        {"GET /health", Route::health},
        {"POST / HTTP/1.1\r\n\r\n", Route::not_found},
        {"GETS / HTTP/1.1\r\n\r\n", Route::not_found},
        {"GET /index.htm HTTP/1.1\r\n\r\n", Route::not_found},
        {"GET /ws HTTP/1.1\r\nHost: x\r\n\r\n", Route::not_found},
        {"GET /ws HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: WebSocket \r\n\r\n", Route::websocket},
        {"GET /ws?x HTTP/1.1\r\nupgrade:websocket\r\n\r\n", Route::websocket},
        {"GET /ws HTTP/1.1\r\nUpgrade: websocket, h2c\r\n\r\n", Route::not_found},
        {"\r\n\r\n", Route::not_found},
        {"", Route::not_found},
    };
    for (const auto& [head, route] : cases) EXPECT_EQ(route_request(head), route) << head;
}

TEST(LanHttp, AnswersCarryTheNoCacheHeadAndTheExactLength) {
    EXPECT_EQ(health_response(),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n"
              "Cache-Control: no-cache, no-store, must-revalidate\r\nPragma: no-cache\r\nExpires: 0\r\n"
              "Connection: close\r\n\r\n{\"ok\":true}");
    EXPECT_EQ(not_found_response(),
              "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 9\r\n"
              "Cache-Control: no-cache, no-store, must-revalidate\r\nPragma: no-cache\r\nExpires: 0\r\n"
              "Connection: close\r\n\r\nNot found");
}

TEST(LanPeers, OnlyLocalNetworksMayConnect) {
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1", true},    {"127.9.9.9", true},          {"10.1.2.3", true},
        {"172.16.0.1", true},   {"172.31.255.255", true},     {"172.32.0.1", false},
        {"192.168.4.20", true}, {"192.169.0.1", false},       {"169.254.1.1", true},
        {"100.64.0.1", true},   {"100.127.255.1", true},      {"100.128.0.1", false},
        {"8.8.8.8", false},     {"::ffff:192.168.1.9", true}, {"::ffff:1.2.3.4", false},
        {"::1", true},          {"2001:db8::1", false},       {"fe80::1", false},
    };
    for (const auto& [text, local] : cases)
        EXPECT_EQ(is_local_peer(boost::asio::ip::make_address(text)), local) << text;
}

// A phone may reach the PC by any name or address of it, but a page whose name merely resolves
// to the PC (rebinding) asks with that name as its Host and must be refused.
TEST(LanOrigins, OnlyAPageOfThisMachinesOwnNamesMayOpenASession) {
    namespace ip = boost::asio::ip;
    const MachineNames names{
        "Den-PC",
        {ip::make_address("127.0.0.1"), ip::make_address("192.168.1.20"), ip::make_address("2001:db8::5")}};
    struct Case {
        const char* origin;
        const char* host;
        bool own;
    };
    const Case cases[] = {
        {"http://den-pc:57420", "den-pc:57420", true},
        {"http://den-pc.local:57420", "den-pc.local:57420", true},
        {"http://DEN-PC.LOCAL:57420", "Den-PC.local:57420", true},
        {"http://localhost:57420", "localhost:57420", true},
        {"http://192.168.1.20:57420", "192.168.1.20:57420", true},
        {"HTTP://127.0.0.1:57420", "127.0.0.1:57420", true},
        {"http://[2001:db8::5]:57420", "[2001:db8::5]:57420", true},
        {"http://den-pc", "den-pc", true},
        // A name pointed at this machine by someone else's resolver.
        {"http://rebind.example:57420", "rebind.example:57420", false},
        {"http://den-pc.rebind.example:57420", "den-pc.rebind.example:57420", false},
        {"http://den-pc.local.rebind.example:57420", "den-pc.local.rebind.example:57420", false},
        // An address that is not one of this machine's.
        {"http://10.0.0.9:57420", "10.0.0.9:57420", false},
        {"http://127.0.0.2:57420", "127.0.0.2:57420", false},
        // The page and the socket's target differ.
        {"http://den-pc:57420", "rebind.example:57420", false},
        {"http://rebind.example:57420", "den-pc:57420", false},
        {"http://den-pc:57421", "den-pc:57420", false},
        {"https://den-pc:57420", "den-pc:57420", false},
        {"http://den-pc:57420/", "den-pc:57420", false},
        {"null", "den-pc:57420", false},
        {"", "den-pc:57420", false},
        // Hosts that are no host.
        {"http://den-pc:99999", "den-pc:99999", false},
        {"http://den-pc:", "den-pc:", false},
        {"http://den-pc:x", "den-pc:x", false},
        {"http://:57420", ":57420", false},
        {"http://", "", false},
        {"http://[::1", "[::1", false},
    };
    for (const auto& [origin, host, own] : cases)
        EXPECT_EQ(is_own_page_origin(origin, host, names), own) << origin << " with Host " << host;

    // A full host name answers by itself and by its first label, the network's multicast name.
    const MachineNames full{"den-pc.home.arpa", {}};
    for (const char* name : {"den-pc.home.arpa", "den-pc", "den-pc.local"})
        EXPECT_TRUE(is_own_page_origin(std::string("http://") + name, name, full)) << name;
    EXPECT_FALSE(is_own_page_origin("http://home.arpa", "home.arpa", full));
    // Without a host name only "localhost" and the addresses remain.
    const MachineNames nameless{std::nullopt, {ip::make_address("192.168.1.20")}};
    EXPECT_FALSE(is_own_page_origin("http://den-pc:57420", "den-pc:57420", nameless));
    EXPECT_TRUE(is_own_page_origin("http://localhost:57420", "localhost:57420", nameless));
    EXPECT_TRUE(is_own_page_origin("http://192.168.1.20:57420", "192.168.1.20:57420", nameless));
}

TEST(LanOrigins, TheLoopbackInterfaceReadsAs127001) {
    // The test runs in a network of its own with loopback up; a byte-order slip would give 1.0.0.127.
    const auto addresses = interface_addresses();
    EXPECT_NE(std::ranges::find(addresses, boost::asio::ip::make_address("127.0.0.1")), addresses.end());
}

TEST(LanQr, TheCodeIsDrawnAtLeast200PixelsWideInItsColours) {
    const std::string svg = qr_svg("http://192.168.1.20:57420/?t=" + std::string(48, 'a'));
    std::smatch size;
    ASSERT_TRUE(std::regex_search(svg, size, std::regex("width=\"([0-9]+)\" height=\"([0-9]+)\"")));
    EXPECT_GE(std::stoi(size[1]), 200);
    EXPECT_EQ(size[1], size[2]);
    EXPECT_NE(svg.find("#120b10"), std::string::npos);
    EXPECT_NE(svg.find("#fff8ee"), std::string::npos);
    EXPECT_EQ(qr_svg(std::string(4000, 'x')), "");
}

// The limiter on its own, on a clock the test moves.
class Limiter : public ::testing::Test {
protected:
    Json fail(const std::string& ip, const Credentials& offered = {"", "123456"}) {
        auto begun = begin_attempt(limiter, ip, offered, now);
        if (auto* refused = std::get_if<Refused>(&begun)) return refused->reply;
        last = attempt_failed(limiter, std::get<Reserved>(begun), offered, now);
        return last.reply;
    }
    AuthLimiter limiter;
    MonotonicTime now = MonotonicTime{} + 1000s;
    Failure last;
};

TEST_F(Limiter, FiveFailuresLockAnAddressForAMinute) {
    for (int left = 4; left >= 1; --left) {
        EXPECT_EQ(fail("10.0.0.2"),
                  (Json{{"t", "auth_err"},
                        {"locked", false},
                        {"retry_after", 0},
                        {"attempts_left", left},
                        {"message", "Invalid PIN or token (" + std::to_string(left) + " attempts left)."}}));
    }
    EXPECT_EQ(fail("10.0.0.2"), (Json{{"t", "auth_err"},
                                      {"locked", true},
                                      {"retry_after", 60},
                                      {"attempts_left", 0},
                                      {"message", "Too many failed attempts. Locked for 60s."}}));
    now += 500ms;
    EXPECT_EQ(fail("10.0.0.2"), (Json{{"t", "auth_err"},
                                      {"locked", true},
                                      {"retry_after", 59},
                                      {"message", "Too many failed attempts. Wait 59s."}}));
    now += 59s;
    EXPECT_EQ(fail("10.0.0.2")["message"], "Too many failed attempts. Wait 1s.");
    EXPECT_EQ(fail("10.0.0.3")["attempts_left"], 4) << "another address has its own count";
    now += 500ms;
    EXPECT_EQ(fail("10.0.0.2")["attempts_left"], 4) << "the count starts again after the lock";
}

TEST_F(Limiter, ASuccessClearsTheCountAndAReservedAttemptLocksAtOnce) {
    for (int i = 0; i < 4; ++i) fail("10.0.0.2");
    auto begun = begin_attempt(limiter, "10.0.0.2", {"", "111111"}, now);
    ASSERT_TRUE(std::holds_alternative<Reserved>(begun));
    // While the fifth attempt is being compared, a racing one is already refused.
    EXPECT_TRUE(std::holds_alternative<Refused>(begin_attempt(limiter, "10.0.0.2", {"", "222222"}, now)));
    attempt_succeeded(limiter, "10.0.0.2");
    EXPECT_EQ(fail("10.0.0.2")["attempts_left"], 4);
}

TEST_F(Limiter, TwentyPinFailuresFromAnyAddressesPausePinPairing) {
    for (int i = 0; i < 19; ++i) {
        fail("10.0.1." + std::to_string(i));
        EXPECT_FALSE(last.pin_paused_now);
    }
    // Failures older than ten minutes no longer count.
    now += 10min;
    fail("10.0.2.1");
    EXPECT_FALSE(last.pin_paused_now);
    for (int i = 0; i < 18; ++i) fail("10.0.3." + std::to_string(i));
    EXPECT_FALSE(last.pin_paused_now);
    fail("10.0.3.99");
    EXPECT_TRUE(last.pin_paused_now);

    const Json paused = fail("10.0.4.1");
    EXPECT_EQ(paused["locked"], true);
    EXPECT_EQ(paused["retry_after"], 300);
    EXPECT_EQ(paused["message"],
              "PIN pairing is paused after too many failed attempts. Wait 300s or pair with the link.");
    // A token may still pair, and a wrong token is counted against its address as usual.
    auto with_token = begin_attempt(limiter, "10.0.4.1", {std::string(48, 'f'), "123456"}, now);
    ASSERT_TRUE(std::holds_alternative<Reserved>(with_token));
    EXPECT_FALSE(std::get<Reserved>(with_token).pin_allowed);
    now += 5min;
    EXPECT_EQ(fail("10.0.4.2")["attempts_left"], 4);
}

TEST_F(Limiter, EachPinPauseInARowIsTwiceTheLastUpToFourHoursUntilAPairingSucceeds) {
    int round = 0;
    // Twenty PIN failures from new addresses, then the pause as the next PIN hears it.
    const auto pause = [&] {
        ++round;
        for (int i = 0; i < 20; ++i) fail("10." + std::to_string(round) + ".0." + std::to_string(i));
        EXPECT_TRUE(last.pin_paused_now);
        return fail("10." + std::to_string(round) + ".1.1")["retry_after"].get<std::int64_t>();
    };
    const std::int64_t minutes[] = {5, 10, 20, 40, 80, 160, 240, 240};
    for (const std::int64_t expected : minutes) {
        const std::int64_t seconds = pause();
        EXPECT_EQ(seconds, expected * 60) << "pause " << round;
        // A token still pairs during any pause; a PIN waits for its end.
        auto with_token = begin_attempt(limiter, "10.200.0.1", {std::string(48, 'f'), ""}, now);
        ASSERT_TRUE(std::holds_alternative<Reserved>(with_token)) << "pause " << round;
        attempt_failed(limiter, std::get<Reserved>(with_token), {std::string(48, 'f'), ""}, now);
        now += std::chrono::seconds(seconds - 1);
        EXPECT_EQ(fail("10.201.0." + std::to_string(round))["retry_after"], 1);
        now += 1s;
        auto after = begin_attempt(limiter, "10.202.0." + std::to_string(round), {"", "123456"}, now);
        ASSERT_TRUE(std::holds_alternative<Reserved>(after));
        EXPECT_TRUE(std::get<Reserved>(after).pin_allowed) << "pause " << round << " ended";
    }
    // A quiet day does not shorten the next pause; a pairing does.
    now += 24h;
    EXPECT_EQ(pause(), 240 * 60);
    now += 4h;
    attempt_succeeded(limiter, "10.203.0.1");
    EXPECT_EQ(pause(), 5 * 60);
}

}  // namespace
}  // namespace zm::remote::lan
