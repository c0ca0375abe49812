#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "remote/lan/direct_stream.hpp"

namespace zm::remote::lan {
namespace {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using asio::ip::tcp;
using boost::system::error_code;

constexpr std::size_t FRAMES = 200;
constexpr std::size_t FRAME_BYTES = 10'000;

// Frames told apart by their number and their filling, so that a cut or a swap shows.
std::string frame(std::size_t n) {
    std::string text = std::to_string(n) + ":";
    text.resize(FRAME_BYTES, static_cast<char>('a' + n % 26));
    return text;
}

// A server WebSocket over the stream and a peer over a plain socket, both on one loop of the test's
// own thread, with small socket buffers: a few frames fill them and the rest is held.
class DirectStreamSession : public ::testing::Test {
protected:
    void SetUp() override {
        tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
        tcp::socket client_socket(io);
        client_socket.open(tcp::v4());
        client_socket.set_option(asio::socket_base::receive_buffer_size(4096));
        client_socket.connect(acceptor.local_endpoint());
        DirectStream::Socket accepted(io);
        acceptor.accept(accepted);
        accepted.set_option(asio::socket_base::send_buffer_size(4096));
        server.emplace(std::move(accepted));
        peer.emplace(std::move(client_socket));
        bool accepted_ok = false, shaken = false;
        server->async_accept([&](error_code ec) { accepted_ok = !ec; });
        peer->async_handshake("127.0.0.1", "/ws", [&](error_code ec) { shaken = !ec; });
        io.run();
        io.restart();
        ASSERT_TRUE(accepted_ok && shaken);
        server->text(true);
        server->auto_fragment(false);
        peer->control_callback([this](websocket::frame_type kind, boost::beast::string_view) {
            if (kind == websocket::frame_type::pong) pong_after = received.size();
        });
    }

    DirectStream& stream() { return server->next_layer(); }

    // Writes the frames with the synchronous write, as the session does.
    void write_frames(std::size_t from, std::size_t count) {
        for (std::size_t n = from; n < from + count; ++n) {
            error_code ec;
            server->write(asio::buffer(frame(n)), ec);
            ASSERT_FALSE(ec) << ec.message();
        }
    }

    // Runs the loop until done() holds, for a bounded time; the server's own read may keep it
    // busy for ever.
    bool run_until(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && io.run_one_until(until) != 0) {
        }
        io.restart();
        return done();
    }
    // The peer reads until it has `count` messages in all or the session ends.
    void read_until(std::size_t count) {
        read_next(count);
        run_until([&] { return received.size() >= count || peer_error; });
    }
    void read_next(std::size_t count) {
        if (received.size() >= count) return;
        peer->async_read(buffer, [this, count](error_code ec, std::size_t) {
            if (ec) {
                peer_error = ec;
                return;
            }
            received.push_back(boost::beast::buffers_to_string(buffer.data()));
            buffer.consume(buffer.size());
            read_next(count);
        });
    }

    void expect_frames_in_order(std::size_t count) {
        ASSERT_GE(received.size(), count);
        for (std::size_t n = 0; n < count; ++n)
            ASSERT_EQ(received[n], frame(n)) << "message " << n << " is cut or out of order";
    }

    asio::io_context io;
    std::optional<websocket::stream<DirectStream>> server;
    std::optional<websocket::stream<tcp::socket>> peer;
    boost::beast::flat_buffer buffer;
    std::vector<std::string> received;
    std::optional<std::size_t> pong_after;
    error_code peer_error;
};

TEST_F(DirectStreamSession, FramesBehindAFullSocketStayWholeInOrderAndTheirPongFollowsThem) {
    write_frames(0, FRAMES);
    EXPECT_GT(stream().held_writes(), 0u) << "the socket's buffers took everything: nothing was held";
    EXPECT_LE(stream().held_writes(), FRAMES);
    EXPECT_TRUE(stream().stalled_since());

    // The peer takes part of the backlog, so the socket has room again while frames are still
    // held: frames written now must wait behind them, not go straight out. Bytes going out, even
    // in the middle of one long send, make the stall start again.
    read_until(FRAMES / 8);
    const auto stalled = stream().stalled_since();
    ASSERT_TRUE(stalled);
    read_until(FRAMES / 4);
    ASSERT_TRUE(stream().stalled_since());
    EXPECT_GT(*stream().stalled_since(), *stalled) << "bytes went out, yet the stall seems older";
    write_frames(FRAMES, 10);

    // A ping reaches the server while frames are still held; the pong it answers with goes after
    // them, and a frame written after the pong after it.
    bool pinged = false;
    peer->async_ping({}, [&](error_code ec) { pinged = !ec; });
    bool read_ended = false;
    server->async_read(buffer, [&](error_code, std::size_t) { read_ended = true; });
    ASSERT_TRUE(run_until([&] { return pinged; }));
    // Beast answers the ping from inside the server's read as soon as it has read it.
    io.poll();
    io.restart();
    write_frames(FRAMES + 10, 1);

    read_until(FRAMES + 11);
    expect_frames_in_order(FRAMES + 11);
    ASSERT_TRUE(pong_after);
    EXPECT_EQ(*pong_after, FRAMES + 10);
    EXPECT_TRUE(run_until([&] { return stream().held_bytes() == 0; }));
    EXPECT_EQ(stream().held_writes(), 0u);
    EXPECT_FALSE(stream().stalled_since());
    EXPECT_FALSE(read_ended);
}

TEST_F(DirectStreamSession, ACloseFromThePeerIsAnsweredAfterTheHeldFrames) {
    write_frames(0, FRAMES);
    ASSERT_GT(stream().held_bytes(), 0u);
    std::optional<error_code> server_read;
    boost::beast::flat_buffer server_buffer;
    server->async_read(server_buffer, [&](error_code ec, std::size_t) { server_read = ec; });
    // The peer's Close goes out under the frames it has not read yet; the server's answer, sent
    // while it is already tearing the connection down, must still come after every held frame.
    const unsigned char close_frame[] = {0x88, 0x80, 0x01, 0x02, 0x03, 0x04};
    asio::write(peer->next_layer(), asio::buffer(close_frame));
    read_until(FRAMES + 1);
    expect_frames_in_order(FRAMES);
    EXPECT_EQ(received.size(), FRAMES);
    EXPECT_EQ(peer_error, websocket::error::closed) << peer_error.message();
    ASSERT_TRUE(run_until([&] { return server_read.has_value(); }));
    EXPECT_EQ(*server_read, websocket::error::closed);
}

TEST_F(DirectStreamSession, AClosingHandshakeSendsTheHeldFramesFirst) {
    write_frames(0, FRAMES);
    ASSERT_GT(stream().held_bytes(), 0u);
    std::optional<error_code> closed;
    server->async_close(websocket::close_code::going_away, [&](error_code ec) { closed = ec; });

    read_until(FRAMES + 1);
    expect_frames_in_order(FRAMES);
    EXPECT_EQ(received.size(), FRAMES);
    EXPECT_EQ(peer_error, websocket::error::closed);
    EXPECT_EQ(peer->reason().code, websocket::close_code::going_away);
    // The peer answered the Close frame; the server's half ends cleanly once it has it.
    ASSERT_TRUE(run_until([&] { return closed.has_value(); }));
    EXPECT_FALSE(*closed) << closed->message();
    EXPECT_FALSE(server->next_layer().next_layer().is_open());
}

TEST_F(DirectStreamSession, APingFloodThatIsNeverReadIsCutOffAtTheBoundOnHeldBytes) {
    constexpr std::size_t LIMIT = 4096;
    stream().limit_held(LIMIT);
    std::optional<error_code> server_read;
    boost::beast::flat_buffer server_buffer;
    server->async_read(server_buffer, [&](error_code ec, std::size_t) { server_read = ec; });
    // Masked pings with the largest payload a control frame may carry; the peer never reads the
    // pongs Beast answers them with from inside the server's read.
    std::string pings;
    for (int i = 0; i < 16; ++i) {
        pings += "\x89\xFD\x01\x02\x03\x04";
        pings += std::string(125, 'p');
    }
    std::size_t most_held = 0;
    std::size_t sent = 0;
    for (error_code ec; !server_read && !ec && sent < (1u << 20); sent += pings.size()) {
        asio::write(peer->next_layer(), asio::buffer(pings), ec);
        io.restart();
        while (io.poll_one() != 0) most_held = std::max(most_held, stream().held_bytes());
    }
    ASSERT_TRUE(server_read) << "still reading after " << sent << " bytes of pings";
    EXPECT_EQ(*server_read, asio::error::no_buffer_space) << server_read->message();
    EXPECT_GT(most_held, LIMIT / 2) << "the pongs never backed up: the flood did not test the bound";
    EXPECT_LE(most_held, LIMIT);
    EXPECT_EQ(stream().held_bytes(), 0u);
    EXPECT_FALSE(stream().next_layer().is_open());
}

// Bytes the connection holds elsewhere (pushes on their way to the loop) are counted with the
// stream's own against one bound.
class WithBytesCountedElsewhere : public DirectStreamSession, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(WithBytesCountedElsewhere, WritesFailOnceTheCountPassesTheBound) {
    constexpr std::size_t LIMIT = 64 * 1024;
    std::atomic<std::size_t> counted{GetParam()};
    stream().limit_held(LIMIT, &counted);
    std::size_t most_held = 0;
    error_code ec;
    for (std::size_t n = 0; n < FRAMES && !ec; ++n) {
        server->write(asio::buffer(frame(n)), ec);
        most_held = std::max(most_held, stream().held_bytes());
        if (!ec) {
            EXPECT_EQ(counted, GetParam() + stream().held_bytes());
        }
    }
    EXPECT_EQ(ec, asio::error::no_buffer_space) << ec.message();
    EXPECT_LE(GetParam() + most_held, LIMIT);
    EXPECT_GT(GetParam() + most_held + FRAME_BYTES + 16, LIMIT) << "cut off before the bound";
    EXPECT_EQ(counted, GetParam()) << "the stream's bytes are taken off the count once let go";
}

INSTANTIATE_TEST_SUITE_P(DirectStreamSession, WithBytesCountedElsewhere, ::testing::Values(0, 40'000),
                         [](const auto& info) { return info.param ? "Some" : "None"; });

// The number of frames held when the peer goes: with frames unread it resets the connection at
// once; with nothing to read it ends it in order, and only the first write after that earns a reset.
class APeerThatIsGone : public DirectStreamSession, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(APeerThatIsGone, FailsTheNextWritesWithAnErrorAndNoSignal) {
    write_frames(0, GetParam());
    peer->next_layer().close();
    // The reset reaches the held flush, or the next direct send when nothing is held any more.
    run_until([&] { return stream().held_bytes() == 0; });
    error_code ec;
    for (int i = 0; i < 3 && !ec; ++i) server->write(asio::buffer(std::string_view("x")), ec);
    EXPECT_TRUE(ec);
    EXPECT_EQ(stream().held_bytes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(DirectStreamSession, APeerThatIsGone, ::testing::Values(FRAMES, 0),
                         [](const auto& info) { return info.param ? "WithFramesHeld" : "WithNothingHeld"; });

}  // namespace
}  // namespace zm::remote::lan
