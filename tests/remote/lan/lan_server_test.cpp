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
#include "remote/lan/pairing.hpp"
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
    // Deeper than any read takes: malformed, so ignored without an answer.
    phone.send_text(R"({"t":"mouse_move","dx":1,"req_id":"deep","pad":)" + nested(100) + "}");
    phone.send(Json{{"t", "mouse_move"}, {"dx", 1}, {"req_id", 1}});
    EXPECT_EQ(phone.next_text(), R"({"data":{"ok":true},"ok":true,"req_id":1,"t":"reply"})");
    EXPECT_EQ(injected(), 1u);
    phone.send(Json{{"t", "mouse_move"}, {"dx", 1}, {"req_id", 2}});
    EXPECT_EQ(phone.next_text(), R"({"data":{"ok":true},"ok":true,"req_id":2,"t":"reply"})");
    EXPECT_EQ(injected(), 2u);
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
    EXPECT_FALSE(holders.front()->got_close_frame()) << "dropped at once, not closed with a closing handshake";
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

TEST_F(LanServer, ASessionWaitingForItsPinStaysWhileItAnswersAndOneGoneSilentLetsItsSlotGo) {
    // A person reading the PIN off the PC, on a phone whose browser answers the server's pings;
    // and a peer that has gone without a word, which reads nothing and so answers no ping.
    Phone typing(port);
    ASSERT_TRUE(typing.opened());
    testing::websocket::stream<testing::tcp::socket> gone(testing::connect_from(raw_io, port, "127.0.0.2"));
    gone.handshake("127.0.0.1:" + std::to_string(port), "/ws");
    ASSERT_TRUE(fx.eventually([&] { return open_count() == 2; }));

    EXPECT_FALSE(typing.closed_within(UNPAIRED_SILENCE + 2s)) << "closed while the PIN was being typed";
    EXPECT_TRUE(fx.eventually([&] { return open_count() == 1; })) << "the silent peer still holds its slot";
    typing.send(Json{{"t", "auth"}, {"pin", pin}});
    EXPECT_EQ(typing.next().value_or(Json())["t"], "auth_ok");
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

// A request that is answered counts nothing against its address, but one whose head was cut short
// (by the time-out or the size limit) held its slot for nothing, whatever it is then answered.
TEST_F(LanServer, ARequestCutShortCountsAsWastedEvenWhenItIsAnswered) {
    namespace asio = boost::asio;
    const auto wasted = [&](const std::string& ip) {
        return app().state<remote::RemoteState>().lan.connections.with([&](const LanConnections& c) {
            const auto found = c.wasted.find(ip);
            return found == c.wasted.end() ? 0.0 : found->second.count;
        });
    };
    const struct {
        const char* label;
        std::string from;
        std::string sent;
        double counted;
    } cases[] = {
        {"a complete request", "127.0.50.1", "GET /health HTTP/1.1\r\nHost: x\r\n\r\n", 0},
        {"a head still open at the time-out", "127.0.50.2", "GET /health HTTP/1.1\r\nHost: x\r\n", 1},
        {"a head past the size limit", "127.0.50.3",
         "GET /health HTTP/1.1\r\nX: " + std::string(MAX_HEAD_BYTES, 'x'), 1},
    };
    for (const auto& c : cases) {
        auto socket = testing::connect_from(raw_io, port, c.from);
        boost::system::error_code ec;
        asio::write(socket, asio::buffer(c.sent), ec);
        std::string answer;
        asio::read(socket, asio::dynamic_buffer(answer), ec);  // until the server ends it
        ASSERT_TRUE(all_gone_within(HEAD_READ_TIME + 5s)) << c.label;
        EXPECT_NEAR(wasted(c.from), c.counted, 0.1) << c.label << ", answered " << answer.substr(0, 15);
    }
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

// Guessers that know the rules, on the simulated clock: a wrong PIN at each step of the cadence,
// from the addresses in turn, each on a connection of its address opened again whenever the
// server has closed it.
TEST_F(LanServer, WhateverTheCadenceAtMostThirtyWrongPinsAreComparedInADayAndTheLinkStillPairs) {
    struct Cadence {
        int addresses;
        std::chrono::milliseconds every;
    };
    // Nineteen in every ten minutes from two addresses never met a burst rule of twenty.
    const Cadence cadences[] = {{2, 600'000ms / 19 + 1ms}, {6, 15s}};
    int round = 0;
    for (const auto& [addresses, every] : cadences) {
        ++round;
        const auto label = ::testing::Message()
                           << addresses << " addresses, one PIN every " << every.count() << " ms";
        std::vector<std::unique_ptr<Phone>> phones(addresses);
        const auto guess = [&](int at, const std::string& wrong) -> std::optional<Json> {
            for (int connection = 0; connection < 3; ++connection) {
                if (!phones[at])
                    phones[at] = std::make_unique<Phone>(
                        port, std::nullopt,
                        "127.0." + std::to_string(10 + round) + "." + std::to_string(at + 1));
                phones[at]->send(Json{{"t", "auth"}, {"pin", wrong}});
                if (auto reply = phones[at]->next()) return reply;
                phones[at].reset();
            }
            return std::nullopt;
        };
        int compared = 0, paused = 0, sent = 0;
        std::uint32_t next_guess = 0;
        for (auto elapsed = 0ms; elapsed < 24h; elapsed += every, ++sent) {
            std::string wrong = pin_text(next_guess++);
            if (wrong == pin) wrong = pin_text(next_guess++);
            const auto reply = guess(sent % addresses, wrong);
            ASSERT_TRUE(reply) << label << ": no answer to PIN " << sent;
            // Only a PIN that was compared hears how many attempts its address has left.
            if (reply->contains("attempts_left"))
                ++compared;
            else if (reply->value("message", "")
                         .starts_with("PIN pairing is paused after too many failed attempts. Wait "))
                ++paused;
            fx.sim.clock.advance(every);
        }
        EXPECT_EQ(compared, 30) << label;
        EXPECT_EQ(compared + paused, sent) << label;
        EXPECT_EQ(remote::build_remote_snapshot(app())["lan"]["pin"], pin)
            << label << ": the PIN shown stays";
        Phone phone(port, std::nullopt, "127.0.30." + std::to_string(round));
        EXPECT_EQ(phone.pair_with_token(token).front()["t"], "auth_ok") << label << ": the link still pairs";

        // Switching LAN access off and on shows a new PIN, which pairs.
        phones.clear();
        (void)remote::remote_set_lan(app(), "main", false);
        (void)remote::remote_set_lan(app(), "main", true);
        const OrderedJson again = remote::build_remote_snapshot(app())["lan"];
        ASSERT_TRUE(again.is_object());
        port = again["port"].get<std::uint16_t>();
        token = again["token"];
        pin = again["pin"];
        Phone with_pin(port, std::nullopt, "127.0.31." + std::to_string(round));
        with_pin.send(Json{{"t", "auth"}, {"pin", pin}});
        EXPECT_EQ(with_pin.next().value_or(Json())["t"], "auth_ok") << label;
    }
}

// Strangers on many addresses, each holding one connection that asks for a WebSocket and then
// says nothing, and opening the next the moment the server drops it: as many connections a
// second as this machine lets them open.
class Churn {
public:
    Churn(std::uint16_t port, int addresses) : server_(boost::asio::ip::make_address_v4("127.0.0.1"), port) {
        request_ = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                   "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        for (int i = 0; i < addresses; ++i)
            slots_.push_back(std::make_unique<Slot>(
                io_, boost::asio::ip::make_address_v4("127.5." + std::to_string(i / 200) + "." +
                                                      std::to_string(i % 200 + 1))));
        for (auto& slot : slots_) open(*slot);
        started_ = std::chrono::steady_clock::now();
        for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
    }
    ~Churn() { stop(); }
    void stop() {
        io_.stop();
        for (auto& thread : threads_)
            if (thread.joinable()) thread.join();
    }
    std::uint64_t opened() const { return opened_; }
    double per_second() const {
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started_;
        return opened_ / took.count();
    }

private:
    struct Slot {
        Slot(boost::asio::io_context& io, boost::asio::ip::address_v4 from) : socket(io), from(from) {}
        boost::asio::ip::tcp::socket socket;
        boost::asio::ip::address_v4 from;
        std::array<char, 4096> buffer;
    };
    void open(Slot& slot) {
        namespace asio = boost::asio;
        boost::system::error_code ec;
        slot.socket.close(ec);
        slot.socket.open(asio::ip::tcp::v4(), ec);
        slot.socket.bind(asio::ip::tcp::endpoint(slot.from, 0), ec);
        slot.socket.async_connect(server_, [this, &slot](boost::system::error_code connected) {
            if (connected) return open(slot);
            ++opened_;
            asio::async_write(slot.socket, asio::buffer(request_),
                              [this, &slot](boost::system::error_code, std::size_t) { hold(slot); });
        });
    }
    // Reads what comes (the handshake's answer) until the server lets go, then opens anew.
    void hold(Slot& slot) {
        slot.socket.async_read_some(boost::asio::buffer(slot.buffer),
                                    [this, &slot](boost::system::error_code ec, std::size_t) {
                                        if (ec) return open(slot);
                                        hold(slot);
                                    });
    }

    boost::asio::io_context io_;
    boost::asio::ip::tcp::endpoint server_;
    std::string request_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<std::thread> threads_;
    std::atomic<std::uint64_t> opened_{0};
    std::chrono::steady_clock::time_point started_;
};

TEST_F(LanServer, APhoneThatAuthenticatesPromptlyPairsWhileManyAddressesChurnConnections) {
    for (const int addresses : {40, 200}) {
        std::optional<Churn> churn(std::in_place, port, addresses);
        // A flood already under way when the phone comes: every address has wasted several slots,
        // more than a phone is forgiven, so theirs go before the phone's however fast this machine
        // lets them come. Waited for by count, not time: a slow machine opens fewer a second.
        const auto until = std::chrono::steady_clock::now() + 120s;
        while (churn->opened() < static_cast<std::uint64_t>(addresses) * 8 + 32 &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(50ms);
        ASSERT_GE(churn->opened(), static_cast<std::uint64_t>(addresses) * 8 + 32)
            << "the flood did not get going";
        int paired = 0;
        for (int attempt = 0; attempt < 5; ++attempt) {
            Phone phone(port, std::nullopt, "127.0.40.1");
            if (!phone.opened()) continue;
            std::this_thread::sleep_for(100ms);
            phone.send(Json{{"t", "auth"}, {"token", token}});
            if (const auto reply = phone.next(); reply && (*reply)["t"] == "auth_ok") ++paired;
        }
        const double rate = churn->per_second();
        churn.reset();
        std::printf("%d addresses: %.0f connections a second, the phone paired %d of 5 times\n", addresses,
                    rate, paired);
        EXPECT_GE(paired, 4) << addresses << " addresses opening " << rate << " connections a second";
        EXPECT_TRUE(all_gone_within(10s));
    }
}

// Before pairing only "auth" means anything, and the largest an auth can be is its three keys
// and values with every character written as an escape.
TEST_F(LanServer, BeforePairingAMessageLargerThanTheLargestAuthIsRefusedUnread) {
    const auto escaped = [](std::string_view text) {
        std::string out = "\"";
        for (const char c : text) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        }
        return out + "\"";
    };
    const std::string largest = "{" + escaped("type") + ":" + escaped("auth") + "," + escaped("token") + ":" +
                                escaped(token) + "," + escaped("pin") + ":" + escaped(pin) + "}";
    ASSERT_EQ(largest.size(), 439u);
    ASSERT_EQ(Json::parse(largest)["token"], token);
    {
        Phone phone(port);
        phone.send_text(largest);
        EXPECT_EQ(phone.next().value_or(Json())["t"], "auth_ok");
    }
    // The same with blanks up to the bound still pairs; one byte more, and the message (a
    // working token in it) is refused before it is read, let alone parsed.
    const auto padded_to = [&](std::size_t size) {
        return largest.substr(0, largest.size() - 1) + std::string(size - largest.size(), ' ') + "}";
    };
    {
        Phone phone(port);
        phone.send_text(padded_to(MAX_MESSAGE_BEFORE_PAIRING));
        EXPECT_EQ(phone.next().value_or(Json())["t"], "auth_ok");
    }
    const std::string too_large[] = {
        padded_to(MAX_MESSAGE_BEFORE_PAIRING + 1),
        // Nothing a phone would send before pairing comes near this.
        padded_to(1024),
        std::string(65'535, '['),
    };
    for (const std::string& text : too_large) {
        Phone phone(port);
        phone.send_text(text);
        EXPECT_FALSE(phone.next()) << text.size() << " bytes";
        // Closed as too big (1009), though the Close frame is lost when the server drops the
        // connection with the rest of a large message still unread.
        EXPECT_TRUE(phone.closed_within(1s)) << text.size() << " bytes";
    }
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
