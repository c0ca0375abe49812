#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include "phone_client.hpp"
#include "remote/commands.hpp"
#include "remote/config_file.hpp"
#include "remote/lan/connection.hpp"
#include "remote/lan/http_reply.hpp"
#include "remote/lan/lan_server.hpp"
#include "remote/lan/phone_page.hpp"
#include "remote/lan_broadcast.hpp"
#include "remote/remote_fixture.hpp"
#include "remote/remote_state.hpp"
#include "remote/snapshot.hpp"
#include "shell/app.hpp"

namespace zm::remote::lan {
namespace {

using namespace std::chrono_literals;
using testing::http_exchange;
using testing::Phone;

// PC Remote with LAN access on, its server listening on loopback inside the test's own network.
class LanServer : public ::testing::Test {
protected:
    void SetUp() override {
        remote::load_remote_config_at_startup(app());
        (void)remote::remote_set_enabled(app(), "main", true);
        (void)remote::remote_set_lan(app(), "main", true);
        lan = remote::build_remote_snapshot(app())["lan"];
        ASSERT_TRUE(lan.is_object());
        port = lan["port"].get<std::uint16_t>();
        token = lan["token"];
        pin = lan["pin"];
    }
    App& app() { return *fx.app; }
    std::uint64_t clients() { return app().state<remote::RemoteState>().lan.clients.load(); }
    std::size_t open_count() {
        return app().state<remote::RemoteState>().lan.connections.with(
            [](const LanConnections& c) { return c.open.size(); });
    }
    // Whether every connection has left the server's tables within the time.
    bool all_gone_within(std::chrono::steady_clock::duration time) {
        const auto until = std::chrono::steady_clock::now() + time;
        while ((open_count() != 0 || clients() != 0) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        return open_count() == 0 && clients() == 0;
    }
    // A phone on a bare WebSocket with a small window, so that what the server sends it backs up
    // on the server instead of in this socket; it has sent its token and reads nothing unless told.
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> silent_phone() {
        namespace asio = boost::asio;
        asio::ip::tcp::socket socket(raw_io);
        socket.open(asio::ip::tcp::v4());
        socket.set_option(asio::socket_base::receive_buffer_size(4096));
        socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
        boost::beast::websocket::stream<asio::ip::tcp::socket> ws(std::move(socket));
        ws.handshake("127.0.0.1:" + std::to_string(port), "/ws");
        ws.write(asio::buffer(dump(Json{{"t", "auth"}, {"token", token}})));
        return ws;
    }
    // A socket from `from` with the smallest window and segments, set before the handshake fixes
    // them: the server's send buffer then grows only as far as on a narrow link, and what the
    // server sends it backs up on the server.
    boost::asio::ip::tcp::socket narrow_socket(const std::string& from = "127.0.0.1") {
        namespace asio = boost::asio;
        asio::ip::tcp::socket socket(raw_io);
        socket.open(asio::ip::tcp::v4());
        socket.set_option(asio::socket_base::receive_buffer_size(1));
        const int segment = 536;
        EXPECT_EQ(setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment), 0);
        socket.bind(asio::ip::tcp::endpoint(asio::ip::make_address_v4(from), 0));
        socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
        return socket;
    }
    // Pushes of 60 kB each to every paired phone.
    void push_big(int count) {
        const OrderedJson big{{"text", std::string(60'000, 'x')}};
        for (int i = 0; i < count; ++i)
            remote::lan_broadcast(app().state<remote::RemoteState>(), "status_update", big);
    }
    std::size_t injected() { return fx.sim.input.batches().size(); }

    remote::testing::RemoteFixture fx;
    boost::asio::io_context raw_io;
    OrderedJson lan;
    std::uint16_t port = 0;
    std::string token, pin;
};

TEST_F(LanServer, TheSnapshotShowsThePairingDetails) {
    EXPECT_EQ(lan["running"], true);
    EXPECT_EQ(lan["urls"], OrderedJson::array({"http://127.0.0.1:" + std::to_string(port) + "/?t=" + token}));
    EXPECT_EQ(lan["primaryUrl"], lan["urls"][0]);
    EXPECT_TRUE(lan["qrSvg"].get<std::string>().starts_with("<svg"));
    EXPECT_EQ(lan["clientCount"], 0);
    std::vector<std::string> keys;
    for (const auto& [key, value] : lan.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"running", "port", "pin", "token", "urls", "primaryUrl",
                                              "qrSvg", "clientCount"}));
}

TEST_F(LanServer, HttpRequestsGetTheirExactAnswers) {
    const std::string page = page_response();
    ASSERT_NE(page.find(std::string(phone_page_html())), std::string::npos);
    const std::pair<std::string, std::string> cases[] = {
        {"GET /health HTTP/1.1\r\nHost: x\r\n\r\n", health_response()},
        {"GET / HTTP/1.1\r\n\r\n", page},
        {"get /index.html?x=1 HTTP/1.1\r\n\r\n", page},
        {"POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", not_found_response()},
        {"GET /ws HTTP/1.1\r\nHost: x\r\n\r\n", not_found_response()},
        {"GET /favicon.ico HTTP/1.1\r\n\r\n", not_found_response()},
        {"\x16\x03\x01 garbage\r\n\r\n", not_found_response()},
    };
    for (const auto& [request, answer] : cases) EXPECT_EQ(http_exchange(port, request), answer) << request;
}

TEST_F(LanServer, PairingByTokenSendsTheSevenWelcomeMessagesInOrder) {
    (void)remote::remote_set_settings(app(), "main", "virtual");
    fx.sim.audio.set_volume({0.25f, false});
    Phone phone(port);
    ASSERT_TRUE(phone.opened());
    phone.send(Json{{"t", "auth"}, {"token", token}});
    std::vector<std::string> texts;
    for (int i = 0; i < 7; ++i) texts.push_back(phone.next_text().value_or("<none>"));
    const OrderedJson snapshot = remote::build_remote_snapshot(app());
    EXPECT_EQ(texts[0], R"({"pc_name":"sim-host","t":"auth_ok"})");
    EXPECT_EQ(texts[1], R"({"mute":false,"pc_name":"sim-host","t":"status_update","volume":0.25})");
    EXPECT_EQ(texts[2], R"({"macros":[],"t":"macros_update"})");
    EXPECT_EQ(texts[3], R"({"decks":)" + dump(snapshot["decks"]) + R"(,"t":"decks_update"})");
    EXPECT_EQ(texts[4], R"({"shortcuts":[],"t":"shortcuts_update"})");
    EXPECT_EQ(texts[5],
              R"({"input_device":"virtual","t":"settings_update","virtual_device_tag":"0x5A4D5243"})");
    EXPECT_EQ(texts[6], R"({"active":false,"duration":0,"remaining":0.0,"t":"shutdown_timer_update"})");
    EXPECT_FALSE(phone.next_text(100ms));
    EXPECT_EQ(clients(), 1u);
    EXPECT_EQ(remote::build_remote_snapshot(app())["lan"]["clientCount"], 1);
    EXPECT_TRUE(app().state<remote::RemoteState>().session_active);
}

TEST_F(LanServer, BeforePairingEveryOtherMessageOnlyHearsAuthenticationRequired) {
    Phone phone(port);
    const Json messages[] = {
        Json{{"t", "mouse_move"}, {"dx", 5}, {"dy", 5}, {"req_id", 1}},
        Json{{"cmd", "mouse_click"}, {"button", "left"}},
        Json{{"t", 5}, {"cmd", "auth"}, {"token", token}},
        Json::array({"auth"}),
    };
    for (const Json& message : messages) {
        phone.send(message);
        EXPECT_EQ(phone.next_text(), R"({"message":"Authentication required.","t":"auth_err"})")
            << dump(message);
    }
    phone.send(Json("not an object"));
    EXPECT_EQ(phone.next_text(), R"({"message":"Authentication required.","t":"auth_err"})");
    EXPECT_EQ(injected(), 0u);
    EXPECT_EQ(clients(), 0u);
}

TEST_F(LanServer, PairingByPinAllowsBlanksAndTheLockOutFollowsTheMonotonicClock) {
    Phone phone(port);
    const std::string wrong = pin == "000000" ? "000001" : "000000";
    for (int left = 4; left >= 1; --left) {
        phone.send(Json{{"t", "auth"}, {"pin", wrong}});
        EXPECT_EQ(phone.next().value_or(Json())["message"],
                  "Invalid PIN or token (" + std::to_string(left) + " attempts left).");
    }
    phone.send(Json{{"t", "auth"}, {"pin", wrong}});
    EXPECT_EQ(phone.next().value_or(Json())["message"], "Too many failed attempts. Locked for 60s.");
    fx.sim.clock.advance(20s);
    phone.send(Json{{"t", "auth"}, {"pin", pin}});
    EXPECT_EQ(
        phone.next_text(),
        R"({"locked":true,"message":"Too many failed attempts. Wait 40s.","retry_after":40,"t":"auth_err"})");
    fx.sim.clock.advance(40s);
    phone.send(Json{{"t", "Auth"}, {"pin", " \t" + pin + " "}});
    EXPECT_EQ(phone.next().value_or(Json())["t"], "auth_ok");
    EXPECT_TRUE(fx.eventually([&] { return clients() == 1; }));
}

TEST_F(LanServer, ABrowserPageOfAnotherOriginIsRefused) {
    Phone foreign(port, "http://evil.example");
    EXPECT_FALSE(foreign.opened());
    EXPECT_EQ(foreign.status(), 403u);
    Phone own(port, "http://127.0.0.1:" + std::to_string(port));
    EXPECT_TRUE(own.opened());
    Phone no_origin(port);
    EXPECT_TRUE(no_origin.opened());
}

// The status of the server's answer to a browser's WebSocket request with this Host and Origin.
unsigned handshake_status(std::uint16_t port, const std::string& host, const std::string& origin) {
    namespace asio = boost::asio;
    asio::io_context io;
    asio::ip::tcp::socket socket = testing::connect_from(io, port, "127.0.0.1");
    asio::write(socket, asio::buffer("GET /ws HTTP/1.1\r\nHost: " + host + "\r\nOrigin: " + origin +
                                     "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                     "Sec-WebSocket-Version: 13\r\n\r\n"));
    std::string head;
    asio::async_read_until(socket, asio::dynamic_buffer(head), "\r\n\r\n",
                           [](boost::system::error_code, std::size_t) {});
    io.run_for(testing::WAIT);
    if (!head.starts_with("HTTP/1.1 ")) return 0;
    return static_cast<unsigned>(std::stoul(head.substr(9, 3)));
}

// Runs `command` only in the test's own network, made by the test runner; nowhere else may a
// test change the machine's addresses.
bool in_own_network(const std::string& command) {
    if (!std::getenv("ZOLMAR_OWN_NETNS")) return false;
    return std::system(command.c_str()) == 0;
}

TEST_F(LanServer, APageMayUseAnyNameOrAddressOfThisMachineAsTheMachineIsNow) {
    const std::string p = ":" + std::to_string(port);
    auto status = [&](const std::string& host) {
        return handshake_status(port, host + p, "http://" + host + p);
    };
    EXPECT_EQ(status("sim-host"), 101u);
    EXPECT_EQ(status("sim-host.local"), 101u);
    EXPECT_EQ(status("localhost"), 101u);
    EXPECT_EQ(status("127.0.0.1"), 101u);
    // A name that only resolves to this machine is another site's page.
    EXPECT_EQ(status("rebind.example"), 403u);
    EXPECT_EQ(handshake_status(port, "sim-host" + p, "http://rebind.example" + p), 403u);

    // A new host name counts from the next request on, and the old one no longer does.
    fx.sim.machine.set_host_name("den-pc");
    EXPECT_EQ(status("den-pc.local"), 101u);
    EXPECT_EQ(status("sim-host"), 403u);

    // An address that came up after the start, so it is in none of the pairing links.
    if (!in_own_network("ip address add 10.77.0.5/32 dev lo")) GTEST_SKIP() << "needs the test's own network";
    EXPECT_EQ(status("10.77.0.5"), 101u);
    for (const auto& url : lan["urls"])
        EXPECT_EQ(url.get<std::string>().find("10.77.0.5"), std::string::npos);
    ASSERT_TRUE(in_own_network("ip address del 10.77.0.5/32 dev lo"));
    EXPECT_EQ(status("10.77.0.5"), 403u);
}

TEST_F(LanServer, PairedPhonesGetRepliesAndEveryPush) {
    Phone first(port), second(port);
    ASSERT_EQ(first.pair_with_token(token).size(), 7u);
    ASSERT_EQ(second.pair_with_token(token).size(), 7u);
    EXPECT_EQ(clients(), 2u);

    first.send(Json{{"t", "mouse_move"}, {"dx", 3}, {"dy", -2}, {"req_id", "m1"}});
    EXPECT_EQ(first.next_text(), R"({"data":{"ok":true},"ok":true,"req_id":"m1","t":"reply"})");
    EXPECT_EQ(injected(), 1u);
    // The same keys again: this move's own values count, not the last one's.
    const auto at = fx.sim.pointer.position().value();
    first.send(Json{{"t", "mouse_move"}, {"dx", -4}, {"dy", 5}, {"req_id", "m2"}});
    EXPECT_EQ(first.next_text(), R"({"data":{"ok":true},"ok":true,"req_id":"m2","t":"reply"})");
    EXPECT_EQ(fx.sim.pointer.position(), (platform::Point{at.x - 4, at.y + 5}));
    EXPECT_EQ(injected(), 2u);
    first.send(Json{{"t", "warp_drive"}, {"req_id", 7}});
    EXPECT_EQ(first.next_text(), R"({"error":"unknown_cmd: warp_drive","ok":false,"req_id":7,"t":"reply"})");
    first.send(Json{{"t", "mouse_move"}, {"dx", 1}});  // no req_id: no answer
    EXPECT_FALSE(first.next_text(200ms));

    (void)remote::remote_set_settings(app(), "main", "virtual");
    for (Phone* phone : {&first, &second})
        EXPECT_EQ(phone->next_text(),
                  R"({"input_device":"virtual","t":"settings_update","virtual_device_tag":"0x5A4D5243"})");
    first.send(Json{{"t", "macros_save"},
                    {"macro", {{"name", "Hi"}, {"steps", {{{"type", "text"}, {"text", "hi"}}}}}}});
    const auto pushed = second.next();
    ASSERT_TRUE(pushed);
    EXPECT_EQ((*pushed)["t"], "macros_update");
    EXPECT_EQ((*pushed)["macros"][0]["name"], "Hi");
    EXPECT_EQ(first.next().value_or(Json())["t"], "macros_update");
}

TEST_F(LanServer, ADeeplyNestedMessageIsRefusedWithoutHarmToTheSession) {
    Phone phone(port);
    ASSERT_EQ(phone.pair_with_token(token).size(), 7u);
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // Written back as the library writes, a req_id this deep overflowed the session thread's stack.
    phone.send_text(R"({"t":"mouse_move","dx":1,"req_id":)" + nested(200'000) + "}");
    EXPECT_FALSE(phone.next_text(200ms));
    phone.send_text(R"({"t":"mouse_move","dx":1,"req_id":"deep","pad":)" + nested(100) + "}");
    // Reading and refusing the 200,000 levels before it takes seconds in a sanitizer build.
    EXPECT_EQ(phone.next_text(30s),
              R"({"error":"bad_json: nested deeper than 64 levels","ok":false,"req_id":"deep","t":"reply"})");
    EXPECT_EQ(injected(), 0u);
    phone.send(Json{{"t", "mouse_move"}, {"dx", 1}, {"req_id", 1}});
    EXPECT_EQ(phone.next_text(), R"({"data":{"ok":true},"ok":true,"req_id":1,"t":"reply"})");
    EXPECT_EQ(injected(), 1u);
}

TEST_F(LanServer, SwitchingLanOffClosesEveryPhoneAndReleasesWhatItHeld) {
    Phone phone(port), waiting(port);
    ASSERT_EQ(phone.pair_with_token(token).size(), 7u);
    phone.send(Json{{"t", "mouse_down"}, {"button", "left"}, {"req_id", 1}});
    ASSERT_TRUE(phone.next());
    const std::size_t before = injected();

    (void)remote::remote_set_lan(app(), "main", false);
    EXPECT_TRUE(phone.closed_within(300ms));
    EXPECT_TRUE(phone.got_close_frame());
    EXPECT_TRUE(waiting.closed_within(300ms));
    EXPECT_EQ(clients(), 0u);
    EXPECT_TRUE(fx.eventually([&] { return injected() > before; })) << "the held button is let go";
    EXPECT_TRUE(app().state<remote::RemoteState>().settings.get().held_input.empty());
    EXPECT_EQ(remote::build_remote_snapshot(app())["lan"], nullptr);

    (void)remote::remote_set_lan(app(), "main", true);
    const OrderedJson again = remote::build_remote_snapshot(app())["lan"];
    ASSERT_TRUE(again.is_object());
    EXPECT_NE(again["token"], token);
    EXPECT_EQ(again["port"], port) << "the links keep their port";
    Phone late(again["port"].get<std::uint16_t>());
    late.send(Json{{"t", "auth"}, {"token", token}});
    EXPECT_EQ(late.next().value_or(Json())["attempts_left"], 4);
    EXPECT_EQ(late.pair_with_token(again["token"]).front()["t"], "auth_ok");
}

TEST_F(LanServer, SwitchingPCRemoteOffEndsTheSessions) {
    Phone phone(port);
    ASSERT_EQ(phone.pair_with_token(token).size(), 7u);
    (void)remote::remote_set_enabled(app(), "main", false);
    EXPECT_TRUE(phone.closed_within(300ms));
    EXPECT_EQ(clients(), 0u);
    EXPECT_FALSE(app().state<remote::RemoteState>().lan.running);
}

TEST_F(LanServer, TheFixedPortTakenTheServerListensElsewhere) {
    (void)remote::remote_set_lan(app(), "main", false);
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor holder(io);
    boost::system::error_code ec;
    holder.open(boost::asio::ip::tcp::v4(), ec);
    // Earlier sessions may have left the port in TIME_WAIT; only a listener may keep it taken.
    holder.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true), ec);
    holder.bind({boost::asio::ip::address_v4::any(), LAN_PORT}, ec);
    ASSERT_FALSE(ec) << "the stopped server let go of its port: " << ec.message();
    holder.listen(1, ec);
    (void)remote::remote_set_lan(app(), "main", true);
    const OrderedJson moved = remote::build_remote_snapshot(app())["lan"];
    ASSERT_TRUE(moved.is_object());
    const auto moved_port = moved["port"].get<std::uint16_t>();
    EXPECT_NE(moved_port, LAN_PORT);
    EXPECT_NE(moved["primaryUrl"].get<std::string>().find(":" + std::to_string(moved_port) + "/?t="),
              std::string::npos);
    EXPECT_EQ(http_exchange(moved_port, "GET /health HTTP/1.1\r\n\r\n"), health_response());
}

TEST_F(LanServer, AFullServerMakesRoomForAPhoneOnAnotherAddressToPair) {
    std::vector<std::unique_ptr<Phone>> holders;
    for (int i = 0; i < 8; ++i) holders.push_back(std::make_unique<Phone>(port));
    EXPECT_FALSE(Phone(port).opened()) << "a ninth connection from one address";
    for (int host = 2; host <= 3; ++host)
        for (int i = 0; i < 8; ++i)
            holders.push_back(std::make_unique<Phone>(port, std::nullopt, "127.0.0." + std::to_string(host)));
    for (const auto& holder : holders) EXPECT_TRUE(holder->opened());
    // The fourth address holds bare connections that never send a request.
    std::vector<boost::asio::ip::tcp::socket> idle;
    for (int i = 0; i < 8; ++i) idle.push_back(testing::connect_from(raw_io, port, "127.0.0.4"));
    ASSERT_TRUE(fx.eventually([&] { return open_count() == 32; }));

    // None of the 32 has paired: the oldest of them gives way.
    Phone phone(port, std::nullopt, "127.0.0.9");
    ASSERT_TRUE(phone.opened()) << "a phone on a fifth address is shut out";
    EXPECT_TRUE(holders.front()->closed_within(1s));
    EXPECT_FALSE(holders.front()->got_close_frame()) << "dropped at once, not closed at its pairing deadline";
    EXPECT_FALSE(holders.back()->closed_within(100ms));
    // The holders come back as fast as they are dropped; only their own connections give way to
    // them, never the phone's, though it is younger than almost all of theirs.
    for (int round = 0; round < 64; ++round)
        holders.push_back(std::make_unique<Phone>(port, std::nullopt, "127.0.0." + std::to_string(1 + round % 4)));
    EXPECT_EQ(phone.pair_with_token(token).front()["t"], "auth_ok");
    EXPECT_EQ(clients(), 1u);
    EXPECT_EQ(open_count(), 32u);

    // A paired phone never gives way: with the others full again and the phone paired, the 33rd
    // goes in place of one that has not paired.
    Phone late(port, std::nullopt, "127.0.0.10");
    EXPECT_TRUE(late.opened());
    phone.send(Json{{"t", "mouse_move"}, {"dx", 1}, {"req_id", 1}});
    EXPECT_EQ(phone.next_text(), R"({"data":{"ok":true},"ok":true,"req_id":1,"t":"reply"})");
    EXPECT_EQ(clients(), 1u);
}

TEST_F(LanServer, ASessionThatHasNotPairedWithinFiveSecondsIsClosed) {
    Phone idle(port), pairing(port);
    ASSERT_TRUE(idle.opened());
    ASSERT_EQ(pairing.pair_with_token(token).size(), 7u);
    // A generous margin over the five seconds it is given.
    EXPECT_TRUE(idle.closed_within(8s));
    EXPECT_TRUE(idle.got_close_frame());
    EXPECT_FALSE(pairing.closed_within(100ms)) << "the paired phone stays";
    EXPECT_EQ(clients(), 1u);
}

TEST_F(LanServer, APhoneThatSendsWithoutReadingIsDroppedOnceItsRepliesPassTheQueueBound) {
    auto ws = silent_phone();
    // Each message earns a reply as large as itself that is never read, while the server goes on
    // reading. Every buffer on the way (both sockets' and the queue) together holds well under
    // 30 MB; without a bound on the queue a release build reads all 66 MB before its write
    // time-out ends the connection.
    const std::string message = dump(Json{{"t", "no_such_command"}, {"req_id", std::string(60'000, 'x')}});
    boost::system::error_code ec;
    int sent = 0;
    for (; sent < 1100 && !ec; ++sent) ws.write(boost::asio::buffer(message), ec);
    EXPECT_TRUE(ec) << "still connected after " << sent << " messages";
    EXPECT_TRUE(fx.eventually([&] { return open_count() == 0; }));
    EXPECT_EQ(clients(), 0u);
}

TEST_F(LanServer, APhoneThatStopsReadingIsDroppedOnceThePushesWaitingForItPassTheQueueBound) {
    auto ws = silent_phone();
    ASSERT_TRUE(fx.eventually([&] { return clients() == 1; }));
    // 300 pushes of 60 kB: well past the 8 MiB bound, so the phone is gone long before the
    // write time-out could end it.
    push_big(300);
    EXPECT_TRUE(fx.eventually([&] { return clients() == 0; }));
    EXPECT_EQ(open_count(), 0u);
}

TEST_F(LanServer, APhoneThatStopsReadingUnderTheQueueBoundIsDroppedAfterTheWriteTimeOut) {
    auto ws = silent_phone();
    ASSERT_TRUE(fx.eventually([&] { return clients() == 1; }));
    // 120 pushes of 60 kB: more than the sockets' buffers take, less than the queue's bound, so
    // only the write time-out can end the session.
    push_big(120);
    EXPECT_TRUE(all_gone_within(WRITE_TIME + 1500ms)) << "a phone that stopped reading keeps its slot";
}

TEST_F(LanServer, APhoneThatSendsACloseAndGoesSilentIsDroppedAfterTheCloseTime) {
    auto ws = silent_phone();
    ASSERT_TRUE(fx.eventually([&] { return clients() == 1; }));
    // An empty Close frame, masked as a client's must be, and then neither a read nor an end.
    const unsigned char close_frame[] = {0x88, 0x80, 0x01, 0x02, 0x03, 0x04};
    boost::asio::write(ws.next_layer(), boost::asio::buffer(close_frame));
    EXPECT_TRUE(all_gone_within(CLOSE_TIME + 500ms)) << "a phone that closed and went silent keeps its slot";
}

TEST_F(LanServer, NothingFollowsTheCloseFrame) {
    auto ws = silent_phone();
    ASSERT_TRUE(fx.eventually([&] { return clients() == 1; }));
    const auto session = app().state<remote::RemoteState>().lan.connections.with(
        [](const LanConnections& c) { return c.paired.begin()->second; });
    session->close();
    session->push(dump(Json{{"t", "status_update"}, {"late", true}}));
    // Everything the server sends until it gives up on the phone's answer to its Close.
    std::string bytes;
    boost::asio::async_read(ws.next_layer(), boost::asio::dynamic_buffer(bytes),
                            [](boost::system::error_code, std::size_t) {});
    raw_io.run_for(CLOSE_TIME + 1s);
    // The server's frames are unmasked: the opcode, then the length in 7, 16 or 64 bits.
    std::vector<int> opcodes;
    for (std::size_t at = 0; at + 2 <= bytes.size();) {
        opcodes.push_back(bytes[at] & 0x0F);
        const std::size_t short_length = bytes[at + 1] & 0x7F;
        const std::size_t length_bytes = short_length == 126 ? 2 : short_length == 127 ? 8 : 0;
        std::size_t length = length_bytes ? 0 : short_length;
        for (std::size_t i = 0; i < length_bytes && at + 2 + i < bytes.size(); ++i)
            length = length << 8 | static_cast<unsigned char>(bytes[at + 2 + i]);
        at += 2 + length_bytes + length;
    }
    std::vector<int> welcome_then_close(7, 0x1);
    welcome_then_close.push_back(0x8);
    EXPECT_EQ(opcodes, welcome_then_close);
}

TEST_F(LanServer, APeerThatAsksForThePageAndNeverReadsItIsDroppedAfterTheWriteTimeOut) {
    namespace asio = boost::asio;
    auto socket = narrow_socket();
    asio::write(socket, asio::buffer(std::string_view("GET / HTTP/1.1\r\nHost: x\r\n\r\n")));
    ASSERT_TRUE(fx.eventually([&] { return open_count() == 1; }));
    EXPECT_TRUE(all_gone_within(WRITE_TIME + 1500ms))
        << "a peer that never reads the page still holds its slot";
    EXPECT_TRUE(Phone(port).opened());
}

TEST_F(LanServer, PeersThatPingWithoutReadingThePongsAreDroppedBeforePairing) {
    namespace asio = boost::asio;
    // The most the server holds at once: 32 unpaired sessions from four addresses.
    std::vector<boost::beast::websocket::stream<asio::ip::tcp::socket>> peers;
    for (int host = 1; host <= 4; ++host) {
        for (int i = 0; i < 8; ++i) {
            peers.emplace_back(narrow_socket("127.0.0." + std::to_string(host)));
            peers.back().handshake("127.0.0.1:" + std::to_string(port), "/ws");
            // A send the server does not take within this time counts as the end of the peer.
            const timeval wait{5, 0};
            setsockopt(peers.back().next_layer().native_handle(), SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        }
    }
    ASSERT_EQ(open_count(), 32u);
    // Masked pings with the largest payload a control frame may carry, 64 to a send.
    std::string pings;
    for (int i = 0; i < 64; ++i) {
        pings += "\x89\xFD\x01\x02\x03\x04";
        pings += std::string(125, 'p');
    }
    // Each ping earns a pong that is never read. The pongs that fit in both sockets' buffers on
    // this narrow link come to a few tens of kilobytes, but the kernel may grow the server's send
    // buffer up to its 4 MiB maximum under load; a peer may send twice that in pings, and without
    // a bound on what the server holds for it every one of them is answered and kept.
    constexpr std::size_t BUDGET = 8 << 20;
    std::vector<std::size_t> sent(peers.size(), 0);
    std::vector<int> failure(peers.size(), 0);
    for (bool sending = true; sending;) {
        sending = false;
        for (std::size_t i = 0; i < peers.size(); ++i) {
            if (failure[i] || sent[i] >= BUDGET) continue;
            // A send cut short goes on where it stopped, so that no frame is ever broken.
            const std::size_t at = sent[i] % pings.size();
            const auto n = ::send(peers[i].next_layer().native_handle(), pings.data() + at, pings.size() - at,
                                  MSG_NOSIGNAL);
            if (n <= 0) {
                failure[i] = errno;
                continue;
            }
            sent[i] += static_cast<std::size_t>(n);
            sending = true;
        }
    }
    for (std::size_t i = 0; i < peers.size(); ++i)
        EXPECT_TRUE(failure[i] == ECONNRESET || failure[i] == EPIPE)
            << "peer " << i << " sent " << sent[i] << " bytes of pings: " << std::strerror(failure[i]);
    EXPECT_TRUE(fx.eventually([&] { return open_count() == 0; }));
    Phone phone(port);
    ASSERT_TRUE(phone.opened());
    EXPECT_EQ(phone.pair_with_token(token).size(), 7u);
}

TEST_F(LanServer, TwentyWrongPinsFromManyAddressesPausePinPairingAndMakeANewPin) {
    const std::string wrong = pin == "000000" ? "000001" : "000000";
    for (int host = 1; host <= 5; ++host) {
        Phone phone(port, std::nullopt, "127.0.1." + std::to_string(host));
        for (int i = 0; i < 4; ++i) {
            phone.send(Json{{"t", "auth"}, {"pin", wrong}});
            ASSERT_TRUE(phone.next());
        }
    }
    const OrderedJson renewed = remote::build_remote_snapshot(app())["lan"];
    EXPECT_NE(renewed["pin"], pin);
    EXPECT_EQ(fx.dom_events(), std::vector<std::string>{"zm-remote-state"});
    Phone phone(port, std::nullopt, "127.0.2.1");
    phone.send(Json{{"t", "auth"}, {"pin", renewed["pin"]}});
    const Json paused = phone.next().value_or(Json());
    EXPECT_EQ(paused["locked"], true);
    EXPECT_EQ(paused["retry_after"], 300);
    EXPECT_EQ(phone.pair_with_token(token).front()["t"], "auth_ok") << "the link still pairs";
}

TEST_F(LanServer, PinPausesInARowGrowLongerUntilLanIsSwitchedOffAndOn) {
    // Twenty wrong PINs from five new addresses; the pause then told to yet another address.
    int next_host = 1;
    const auto pause_after_twenty_failures = [&](std::uint16_t at) {
        const std::string current = remote::build_remote_snapshot(app())["lan"]["pin"];
        const std::string wrong = current == "000000" ? "000001" : "000000";
        for (int i = 0; i < 5; ++i) {
            Phone phone(at, std::nullopt, "127.0.3." + std::to_string(next_host++));
            for (int k = 0; k < 4; ++k) {
                phone.send(Json{{"t", "auth"}, {"pin", wrong}});
                EXPECT_TRUE(phone.next());
            }
        }
        Phone asking(at, std::nullopt, "127.0.3." + std::to_string(next_host++));
        asking.send(Json{{"t", "auth"}, {"pin", wrong}});
        return asking.next().value_or(Json())["retry_after"];
    };
    EXPECT_EQ(pause_after_twenty_failures(port), 300);
    fx.sim.clock.advance(300s);
    EXPECT_EQ(pause_after_twenty_failures(port), 600) << "the second pause in a row";
    fx.sim.clock.advance(600s);
    EXPECT_EQ(pause_after_twenty_failures(port), 1200) << "the third pause in a row";

    (void)remote::remote_set_lan(app(), "main", false);
    (void)remote::remote_set_lan(app(), "main", true);
    const auto again = remote::build_remote_snapshot(app())["lan"]["port"].get<std::uint16_t>();
    EXPECT_EQ(pause_after_twenty_failures(again), 300);
}

TEST_F(LanServer, ManySessionsComeAndGoWithoutLeavingAnythingBehind) {
    for (int i = 0; i < 200; ++i) {
        Phone phone(port);
        ASSERT_EQ(phone.pair_with_token(token).size(), 7u) << i;
        phone.send(Json{{"t", "mouse_move"}, {"dx", 1}, {"dy", 1}, {"req_id", i}});
        ASSERT_TRUE(phone.next()) << i;
    }
    EXPECT_TRUE(fx.eventually([&] {
        return clients() == 0 && app().state<remote::RemoteState>().lan.threads == 1;
    })) << clients()
        << " clients, " << app().state<remote::RemoteState>().lan.threads << " threads";
    EXPECT_FALSE(app().state<remote::RemoteState>().session_active);
    (void)remote::remote_set_lan(app(), "main", false);
    EXPECT_TRUE(fx.eventually([&] { return app().state<remote::RemoteState>().lan.threads == 0; }));
}

}  // namespace
}  // namespace zm::remote::lan
