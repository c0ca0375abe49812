#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include "base/http_head.hpp"

namespace zm::remote::lan {

// The byte stream under a phone's WebSocket. A write goes to the kernel at once with one
// non-blocking send, so a reply leaves without an asynchronous operation, a completion handler or
// one more turn of the event loop. What the socket's buffer cannot take is held, in the order
// written, and sent on by one asynchronous write at a time. Every write takes all of its bytes,
// sent or held: a frame is never reported half-written, so no other frame can land inside it.
// That is also what lets the session's synchronous writes go beside Beast's own asynchronous ones:
// a pong or a Close is a single small write, taken whole at once like any other, and the
// handshake's answer is out before the session writes anything, so none of them is ever in
// progress when a frame of the session is written.
class DirectStream {
public:
    using executor_type = boost::asio::io_context::executor_type;
    using Socket = boost::asio::basic_stream_socket<boost::asio::ip::tcp, executor_type>;
    using error_code = boost::system::error_code;
    using Clock = std::chrono::steady_clock;

    explicit DirectStream(Socket socket) : socket_(std::move(socket)) {}

    executor_type get_executor() noexcept { return socket_.get_executor(); }
    // Beast closes this one when the session fails.
    Socket& next_layer() noexcept { return socket_; }
    const Socket& next_layer() const noexcept { return socket_; }

    template <class MutableBuffers>
    std::size_t read_some(const MutableBuffers& buffers, error_code& ec) {
        return socket_.read_some(buffers, ec);
    }
    // With a hook given to before_waiting, reads what has arrived without waiting, and runs the
    // hook first when nothing has.
    template <class MutableBuffers, class Handler>
    auto async_read_some(const MutableBuffers& buffers, Handler&& handler);

    // Runs `hook` each time a read is about to wait for the peer's next bytes: everything the peer
    // has sent so far has been read by then. It runs inside the read, on the stream's loop.
    void before_waiting(std::function<void()> hook) { before_wait_ = std::move(hook); }

    // Always takes every byte, unless the connection has already failed.
    template <class ConstBuffers>
    std::size_t write_some(const ConstBuffers& buffers, error_code& ec);
    // Takes every byte as write_some does; the handler runs later from the loop, never from here.
    template <class ConstBuffers, class Handler>
    auto async_write_some(const ConstBuffers& buffers, Handler&& handler);

    // Declared only so that Beast sees a synchronous stream; every caller here passes an error_code.
    template <class MutableBuffers>
    std::size_t read_some(const MutableBuffers& buffers);
    template <class ConstBuffers>
    std::size_t write_some(const ConstBuffers& buffers);

    // The most it may hold. A write that would pass it fails the stream and closes the socket, so
    // a peer that does not read can make the server hold no more than this, whatever it sends.
    // With `counted`, the bound is on that count instead: the connection's count of every byte it
    // holds for the peer, to which the stream adds what it holds and from which it takes what goes
    // out. Given before anything is held, and the same count every time.
    void limit_held(std::size_t bytes, std::atomic<std::size_t>* counted = nullptr) {
        held_limit_ = bytes;
        counted_ = counted;
    }

    // What has been written but has not reached the kernel yet.
    std::size_t held_bytes() const { return accepted_ - flushed_; }
    // Write calls, not frames: a write of a frame over 64 KiB comes in pieces of that size.
    std::size_t held_writes() const { return held_ends_.size(); }
    // Since when held bytes have been waiting for the peer without any of them going out.
    std::optional<Clock::time_point> stalled_since() const {
        if (!flushing_) return std::nullopt;
        return last_progress_;
    }

    // The next write is the handshake's answer, which is sent without Beast's Server header: a
    // peer on the network learns nothing of what answers it.
    void answer_handshake_next() { answering_handshake_ = true; }

    // Beast's closing handshake ends here: the send side is shut only once the held bytes (the
    // Close frame among them) are out.
    template <class Handler>
    friend void async_teardown(boost::beast::role_type role, DirectStream& stream, Handler&& handler) {
        auto tear_down = [role, &socket = stream.socket_,
                          handler = std::forward<Handler>(handler)]() mutable {
            boost::beast::websocket::async_teardown(role, socket, std::move(handler));
        };
        if (!stream.flushing_) return tear_down();
        stream.after_flush_ = std::move(tear_down);
    }

private:
    static constexpr std::size_t MAX_PIECES = 8;
    static constexpr std::size_t KEEP_CAPACITY = 64 * 1024;
    using Pieces = std::span<const boost::asio::const_buffer>;

    // One read that never waits: would_block when nothing has arrived.
    std::size_t receive_pieces(std::span<const boost::asio::mutable_buffer> pieces, error_code& ec);
    template <class MutableBuffers>
    std::size_t receive_now(const MutableBuffers& buffers, error_code& ec);
    template <class MutableBuffers, class Handler>
    void wait_then_read(const MutableBuffers& buffers, Handler handler);

    // Sends what it can of pieces unless bytes are already held, and holds the rest.
    void put(Pieces pieces, error_code& ec);
    void start_flush();
    void send_flight();
    void on_flight_sent(error_code ec, std::size_t bytes);
    // Nothing held can reach the peer any more: let it go and close the socket.
    void fail(error_code ec);
    // Keeps the connection's count in step with the bytes held here.
    void count(std::size_t added, std::size_t removed) {
        if (!counted_) return;
        *counted_ += added;
        *counted_ -= removed;
    }

    Socket socket_;
    std::string held_;    // waiting behind the flight
    std::string flight_;  // being sent by the one asynchronous write
    std::size_t flight_sent_ = 0;
    bool flushing_ = false;
    Clock::time_point last_progress_;
    // Running totals of held bytes, and where each write that had to be held ends among them.
    std::uint64_t accepted_ = 0;
    std::uint64_t flushed_ = 0;
    std::deque<std::uint64_t> held_ends_;
    error_code failed_;
    std::size_t held_limit_ = std::numeric_limits<std::size_t>::max();
    std::atomic<std::size_t>* counted_ = nullptr;
    std::move_only_function<void()> after_flush_;
    bool answering_handshake_ = false;
    std::function<void()> before_wait_;
};

template <class ConstBuffers>
std::size_t DirectStream::write_some(const ConstBuffers& buffers, error_code& ec) {
    ec = failed_;
    if (ec) return 0;
    const std::uint64_t held_before = accepted_;
    if (answering_handshake_) {
        // Beast writes its whole answer at once, and this stream takes every byte of a write.
        answering_handshake_ = false;
        std::string answer(boost::asio::buffer_size(buffers), '\0');
        boost::asio::buffer_copy(boost::asio::buffer(answer), buffers);
        const std::string sent = without_header(answer, "Server");
        const boost::asio::const_buffer piece = boost::asio::buffer(sent);
        put(Pieces(&piece, 1), ec);
        if (ec) return 0;
        if (accepted_ != held_before) held_ends_.push_back(accepted_);
        return answer.size();
    }
    std::array<boost::asio::const_buffer, MAX_PIECES> pieces;
    std::size_t count = 0;
    std::size_t total = 0;
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers); ++it) {
        const boost::asio::const_buffer piece(*it);
        if (piece.size() == 0) continue;
        if (count == pieces.size()) {
            put(Pieces(pieces.data(), count), ec);
            if (ec) return 0;
            count = 0;
        }
        pieces[count++] = piece;
        total += piece.size();
    }
    put(Pieces(pieces.data(), count), ec);
    if (ec) return 0;
    if (accepted_ != held_before) held_ends_.push_back(accepted_);
    return total;
}

template <class MutableBuffers, class Handler>
auto DirectStream::async_read_some(const MutableBuffers& buffers, Handler&& handler) {
    return boost::asio::async_initiate<Handler, void(error_code, std::size_t)>(
        [this](auto done, const MutableBuffers& into) {
            if (!before_wait_) return socket_.async_read_some(into, std::move(done));
            error_code ec;
            const std::size_t got = receive_now(into, ec);
            if (ec != boost::asio::error::would_block)
                return boost::asio::post(socket_.get_executor(),
                                         boost::beast::bind_front_handler(std::move(done), ec, got));
            before_wait_();
            wait_then_read(into, std::move(done));
        },
        handler, buffers);
}

template <class MutableBuffers, class Handler>
void DirectStream::wait_then_read(const MutableBuffers& buffers, Handler handler) {
    socket_.async_wait(Socket::wait_read, [this, buffers, handler = std::move(handler)](error_code ec) mutable {
        std::size_t got = 0;
        if (!ec) got = receive_now(buffers, ec);
        if (ec == boost::asio::error::would_block) return wait_then_read(buffers, std::move(handler));
        std::move(handler)(ec, got);
    });
}

template <class MutableBuffers>
std::size_t DirectStream::receive_now(const MutableBuffers& buffers, error_code& ec) {
    std::array<boost::asio::mutable_buffer, MAX_PIECES> pieces;
    std::size_t count = 0;
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers) && count < pieces.size(); ++it) {
        const boost::asio::mutable_buffer piece(*it);
        if (piece.size() != 0) pieces[count++] = piece;
    }
    return receive_pieces(std::span<const boost::asio::mutable_buffer>(pieces.data(), count), ec);
}

template <class ConstBuffers, class Handler>
auto DirectStream::async_write_some(const ConstBuffers& buffers, Handler&& handler) {
    return boost::asio::async_initiate<Handler, void(error_code, std::size_t)>(
        [this](auto done, const ConstBuffers& bytes) {
            error_code ec;
            const std::size_t taken = write_some(bytes, ec);
            boost::asio::post(socket_.get_executor(),
                              boost::beast::bind_front_handler(std::move(done), ec, taken));
        },
        handler, buffers);
}

}  // namespace zm::remote::lan
