#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "base/json.hpp"
#include "remote/lan/direct_stream.hpp"
#include "remote/lan/pending_input.hpp"

namespace zm {
class App;
}

namespace zm::remote::lan {

// Limits that keep one phone, or something posing as one, from holding the server's resources.
inline constexpr std::size_t MAX_HEAD_BYTES = 8192;
inline constexpr auto HEAD_READ_TIME = std::chrono::seconds(5);
// A session that has not paired stays while it answers: a person may take a while to type the PIN,
// and a full server makes room with one anyway. One that has sent nothing for half this time is
// pinged (a browser answers by itself), and dropped when the whole of it passes in silence, so
// that a phone gone without a word does not keep its slot.
inline constexpr auto UNPAIRED_SILENCE = std::chrono::seconds(10);
// Before pairing only "auth" means anything: its type, token and PIN with every character
// written as an escape come to 439 bytes, and blanks may go around them. Anything larger is
// refused before it is read, so a stranger never has the server build what it sends.
inline constexpr std::size_t MAX_MESSAGE_BEFORE_PAIRING = 512;
inline constexpr std::size_t MAX_MESSAGE_PAIRED = 4 * 1024 * 1024;
inline constexpr std::size_t KEEP_MESSAGE_BYTES = 4096;
// Every byte the server holds for a peer counts: pushes, replies, pongs and Close frames alike.
inline constexpr std::size_t MAX_HELD_BEFORE_PAIRING = 4 * 1024;
inline constexpr std::size_t MAX_QUEUED_BYTES = 8 * 1024 * 1024;
inline constexpr std::size_t MAX_QUEUED_MESSAGES = 1024;
inline constexpr auto WRITE_TIME = std::chrono::seconds(5);
inline constexpr auto WRITE_CHECK = std::chrono::milliseconds(250);
inline constexpr auto CLOSE_TIME = std::chrono::seconds(1);

// One accepted connection on its own thread and event loop: a single HTTP request, or the
// WebSocket session of one phone. Other threads reach it only through push and close, which
// post onto its loop, so its frames never interleave.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    // `order`: its place among the connections of its run, in order of admission.
    Connection(std::shared_ptr<App> app, boost::asio::ip::tcp::socket::native_handle_type socket,
               std::string peer_ip, std::uint64_t generation, std::uint64_t order);
    ~Connection();

    // The thread's body: returns when the connection is over and cleaned up.
    void run();

    // Queues one text frame for a paired phone; a phone that stops reading is dropped.
    void push(std::string text);
    // Ends the connection, with a Close frame once it is a WebSocket.
    void close();
    // Ends the connection at once, without a closing handshake.
    void abandon();

    const std::string& peer_ip() const { return peer_ip_; }
    std::uint64_t order() const { return order_; }

private:
    // Bound to the connection's own loop by type: every handler then runs without going through
    // a type-erased executor, which cost each message of a dragging finger as much as its command.
    using Executor = DirectStream::executor_type;
    using Socket = DirectStream::Socket;
    using Timer =
        boost::asio::basic_waitable_timer<std::chrono::steady_clock,
                                          boost::asio::wait_traits<std::chrono::steady_clock>, Executor>;
    using WebSocket = boost::beast::websocket::stream<DirectStream>;

    void on_head(boost::system::error_code ec);
    void answer_http(std::string response);
    void accept_websocket();
    void read_next();
    void handle_text(std::string_view text);
    void authenticate(const Json& message);
    // The reply that refuses an auth's credentials, or nothing when they pair.
    std::optional<Json> refusal_of(const Json& message);
    void welcome();
    // Runs f on the connection's own loop, unless the connection has ended by then.
    template <class F>
    void post_to_loop(F f);
    // Writes one text frame at once, unless the connection is closing; a phone that stops
    // reading is dropped once what waits for it passes the bounds.
    void send(std::string_view text);
    // Counts one more push posted to the loop; false once what is held passes the bounds.
    bool enqueue_fits(std::size_t bytes);
    void watch_writes();
    void start_close(boost::beast::websocket::close_code code);
    // Closes the socket at once, without a closing handshake.
    void drop();
    // Drops the connection unless the deadline is set again or cancelled before the time is up.
    void drop_after(std::chrono::steady_clock::duration time);
    // The last step of every connection: it leaves the server's tables and lets go of its input.
    void finish();
    Socket& lowest();

    std::shared_ptr<App> app_;
    // Run by the connection's own thread alone: its handlers then queue without waking others.
    boost::asio::io_context io_{1};
    Socket socket_;
    std::optional<WebSocket> ws_;
    std::string peer_ip_;
    std::uint64_t generation_;
    std::uint64_t order_;
    std::string client_id_;
    bool paired_ = false;
    // Its request's head ended with its blank line, within its time.
    bool head_complete_ = false;
    // Its complete HTTP request answered in full: the connection gave what it came for.
    bool served_ = false;
    bool closing_ = false;
    bool finished_ = false;

    std::string head_;
    boost::beast::flat_buffer incoming_;
    // The message being handled, kept from one to the next so that a run of moves reuses it.
    Json message_;
    // A paired phone's moves and wheel turns read while more of its messages could be read: they
    // run as one when the stream is about to wait, or before the next other message.
    PendingInput pending_;
    Timer deadline_;  // the opening request, then its answer or the handshake, then closing
    Timer write_watch_;
    // Every byte held for the peer: pushes posted to the loop and not yet written, and (added and
    // taken off by the stream) what the socket has not taken yet.
    std::atomic<std::size_t> held_bytes_{0};
    std::atomic<std::size_t> queued_messages_{0};
    std::atomic<bool> ended_{false};
};

}  // namespace zm::remote::lan
