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
        return attempt_failed(std::get<Reserved>(begun));
    }
    AuthLimiter limiter;
    MonotonicTime now = MonotonicTime{} + 1000s;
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
    attempt_succeeded(limiter, "10.0.0.2", std::get<Reserved>(begun));
    EXPECT_EQ(fail("10.0.0.2")["attempts_left"], 4);
}

// The times at which a guesser that knows the rules gets a PIN compared: each wrong PIN sent when
// its cadence says, from its addresses in turn, over two simulated days.
std::vector<MonotonicTime> compared_pins(AuthLimiter& limiter, MonotonicTime start, int addresses,
                                         MonotonicTime::duration every) {
    std::vector<std::string> ips;
    for (int i = 0; i < addresses; ++i)
        ips.push_back("10.9." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1));
    // Whether it is right never matters to the limiter, which sees no PIN.
    const Credentials offered{"", "123456"};
    std::vector<MonotonicTime> compared;
    std::uint64_t sent = 0;
    for (MonotonicTime now = start; now < start + 48h; now += every, ++sent) {
        auto begun = begin_attempt(limiter, ips[sent % addresses], offered, now);
        if (!std::holds_alternative<Reserved>(begun)) continue;
        if (std::get<Reserved>(begun).pin_allowed) compared.push_back(now);
        (void)attempt_failed(std::get<Reserved>(begun));
    }
    return compared;
}

// The most PINs compared within any one day.
std::size_t most_in_a_day(const std::vector<MonotonicTime>& times) {
    std::size_t most = 0;
    for (std::size_t first = 0, last = 0; first < times.size(); ++first) {
        while (last < times.size() && times[last] - times[first] < 24h) ++last;
        most = std::max(most, last - first);
    }
    return most;
}

TEST_F(Limiter, NoCadenceFromAnyNumberOfAddressesGetsMoreThanThirtyPinsComparedInADay) {
    struct Cadence {
        int addresses;
        MonotonicTime::duration every;
    };
    const Cadence cadences[] = {
        // Nineteen in every ten minutes, under a burst rule of twenty, each address resting out
        // its lock-out.
        {2, 600'000ms / 19 + 1ms},
        {6, 15s},
        // Faster than each address's own lock-out lets it, for hours on end.
        {40, 1s},
        {200, 4s},
        // Slow enough that nothing but a daily budget notices.
        {1, 10min},
    };
    for (const auto& [addresses, every] : cadences) {
        AuthLimiter fresh;
        const auto compared = compared_pins(fresh, now, addresses, every);
        const auto label = ::testing::Message()
                           << addresses << " addresses, one PIN every "
                           << std::chrono::duration_cast<std::chrono::milliseconds>(every).count() << " ms";
        EXPECT_EQ(most_in_a_day(compared), 30u) << label;
        // A day after it was spent the budget comes back, and only as fast as the old guesses age.
        EXPECT_EQ(compared.size(), 60u) << label;
    }
}

TEST_F(Limiter, OnceADaysWrongPinsAreSpentOnlyTheLinkPairsUntilTheOldestIsADayOld) {
    const MonotonicTime first = now;
    // Thirty wrong PINs from ten addresses, one a minute: never a burst, never an address locked.
    for (int i = 0; i < 30; ++i) {
        EXPECT_TRUE(fail("10.0.5." + std::to_string(i % 10)).contains("attempts_left"))
            << "wrong PIN " << i + 1;
        now += 1min;
    }
    const Json spent = fail("10.0.6.1");
    EXPECT_EQ(spent, (Json{{"t", "auth_err"},
                           {"locked", true},
                           {"retry_after", 84'600},
                           {"message",
                            "PIN pairing is paused after too many failed attempts. Wait 23 h 30 min or "
                            "pair with the link."}}));
    // The link still gets its comparison, though the PIN that comes with it does not.
    auto with_token = begin_attempt(limiter, "10.0.6.2", {std::string(48, 'f'), "123456"}, now);
    ASSERT_TRUE(std::holds_alternative<Reserved>(with_token));
    EXPECT_FALSE(std::get<Reserved>(with_token).pin_allowed);

    // The oldest wrong PIN a day old frees one comparison, and no more.
    now = first + 24h;
    auto freed = begin_attempt(limiter, "10.0.6.3", {"", "123456"}, now);
    ASSERT_TRUE(std::holds_alternative<Reserved>(freed));
    EXPECT_TRUE(std::get<Reserved>(freed).pin_allowed);
    EXPECT_EQ(fail("10.0.6.4")["retry_after"], 60) << "the next frees a minute later";
    // The PIN was right: it was no wrong guess, so its place is given back.
    attempt_succeeded(limiter, "10.0.6.3", std::get<Reserved>(freed));
    EXPECT_EQ(fail("10.0.6.4")["attempts_left"], 4);
    EXPECT_EQ(fail("10.0.6.4")["retry_after"], 60);
}

TEST_F(Limiter, ThePauseSaysHowLongInWordsRoundedUpAndAnswersAPinThatCameWithAWrongToken) {
    // Thirty wrong PINs at once from ten addresses: three each, no address locked.
    const MonotonicTime spent_at = now;
    for (int i = 0; i < 30; ++i) fail("10.0.7." + std::to_string(i % 10));
    const std::string wrong_token(48, 'f');
    struct Row {
        MonotonicTime::duration left;
        std::int64_t retry_after;
        const char* wait;
    };
    const Row rows[] = {
        {24h, 86'400, "24 h"},
        {86'339s, 86'339, "23 h 59 min"},
        {23h + 59min + 500ms, 86'340, "24 h"},
        {3601s, 3601, "1 h 1 min"},
        {1h, 3600, "1 h"},
        {3599s, 3599, "1 h"},
        {61s, 61, "2 min"},
        {60s, 60, "1 min"},
        {59s + 500ms, 59, "1 min"},
        {59s, 59, "59 s"},
        {500ms, 1, "1 s"},
    };
    int address = 0;
    for (const auto& [left, retry_after, wait] : rows) {
        now = spent_at + 24h - left;
        const Json paused{
            {"t", "auth_err"},
            {"locked", true},
            {"retry_after", retry_after},
            {"message", std::string("PIN pairing is paused after too many failed attempts. Wait ") + wait +
                            " or pair with the link."}};
        EXPECT_EQ(fail("10.0.8.1"), paused) << wait;
        // The PIN beside a wrong token is not looked at either: the answer is the same, whatever the PIN.
        const std::string ip = "10.0.9." + std::to_string(++address);
        EXPECT_EQ(fail(ip, {wrong_token, "123456"}), paused) << wait << ", with a wrong token";
        EXPECT_EQ(fail(ip, {wrong_token, "654321"}), paused) << wait << ", with a wrong token";
    }
    // A wrong token alone is just wrong; and the fifth failure of an address still locks it, in
    // the lock-out's own words.
    EXPECT_EQ(fail("10.0.9.1", {wrong_token, ""})["message"], "Invalid PIN or token (2 attempts left).");
    EXPECT_EQ(fail("10.0.9.1", {wrong_token, "123456"})["message"],
              "PIN pairing is paused after too many failed attempts. Wait 1 s or pair with the link.");
    EXPECT_EQ(fail("10.0.9.1", {wrong_token, "123456"})["message"],
              "Too many failed attempts. Locked for 60s.");
}

}  // namespace
}  // namespace zm::remote::lan
