#include "presence/bridge.hpp"

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include "base/json.hpp"
#include "config/build_settings.hpp"
#include "presence/bridge_http.hpp"
#include "presence/browser_report.hpp"
#include "presence/presence_state.hpp"
#include "presence/worker.hpp"
#include "shell/app.hpp"

namespace zm::presence {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// After an error reply the client may still be sending; closing then would reset the
// connection and could destroy the reply before the client reads it.
constexpr std::chrono::milliseconds LINGER_DRAIN_MAX{1000};
constexpr std::chrono::milliseconds ACCEPT_RETRY_PAUSE{20};

BridgeReply json_reply(std::string origin, const Json& body) {
    return {.status = "200 OK",
            .origin = std::move(origin),
            .content_type = "application/json",
            .body = dump(body)};
}

// The answer to one complete request.
BridgeReply answer(App& app, const BridgeRequestHead& head, std::string_view body) {
    PresenceState& state = app.state<PresenceState>();
    const std::string_view site = config::SITE;
    const std::uint16_t port = state.bridge_port;
    if (!is_bridge_host(head.host, port)) return bridge_error_reply("403 Forbidden", "host_forbidden", site);
    auto origin = allowed_bridge_origin(head.origin, site);
    if (!origin) return bridge_error_reply("403 Forbidden", "origin_forbidden", site);
    if (head.method == "OPTIONS")
        return {.status = "204 No Content",
                .origin = std::move(*origin),
                .content_type = "text/plain",
                .body = {}};

    const bool enabled = state.config.with([](const PresenceConfig& c) { return c.enabled; });
    if (head.method == "GET" && head.path == "/presence/health") {
        // Any page's image or script tag can ask without an Origin; only the extension's own
        // checks, which carry one, say that it is there.
        if (head.origin && !head.origin->empty()) state.last_bridge_contact.set(app.clock().monotonic_now());
        return json_reply(std::move(*origin), Json{{"app", "zolmar-desktop"},
                                                   {"enabled", enabled},
                                                   {"ok", true},
                                                   {"port", port},
                                                   {"version", app.context().config.version}});
    }
    if (head.method == "POST" && head.path == "/presence/browser") {
        const auto in = read_browser_media_in(body.substr(0, head.content_length));
        if (!in) return bridge_error_reply("400 Bad Request", "bad_json", *origin);
        const auto now = app.clock().monotonic_now();
        state.last_bridge_contact.set(now);
        if (auto report = browser_report_from(*in, now)) {
            state.browser_report.set(std::move(*report));
        } else {
            (void)state.browser_report.take();
        }
        if (enabled) request_presence_refresh(app);
        return json_reply(std::move(*origin), Json{{"enabled", enabled}, {"ok", true}, {"port", port}});
    }
    return bridge_error_reply("404 Not Found", "not_found", *origin);
}

// One accepted connection, served on the bridge thread's context beside the others, so a client
// that trickles holds up nobody but itself. Reading stops at the per-read time-out or at the
// connection's deadline, whichever comes first; the one reply still gets its own bounded write, so
// a request complete at the deadline is answered. Every step holds the connection alive through
// its handler.
class BridgeConnection : public std::enable_shared_from_this<BridgeConnection> {
public:
    BridgeConnection(App& app, tcp::socket socket, const BridgeTimes& times)
        : app_(app),
          socket_(std::move(socket)),
          timer_(socket_.get_executor()),
          io_time_(times.io),
          deadline_(Clock::now() + times.connection) {}

    void start() { read(); }

    // Ends the connection at once, without a reply (or the rest of one).
    void drop() {
        if (dropped_) return;
        dropped_ = true;
        boost::system::error_code ignored;
        timer_.cancel();
        socket_.close(ignored);
    }
    bool dropped() const { return dropped_; }

private:
    using ErrorCode = boost::system::error_code;

    // The operation under way is cancelled when `until` passes; its handler then takes over.
    void arm(Clock::time_point until) {
        timer_.expires_at(until);
        timer_.async_wait([self = shared_from_this()](const ErrorCode& ec) {
            // A wait that completed just as it was re-armed for a later instant is stale.
            if (ec || self->dropped_ || self->timer_.expiry() > Clock::now()) return;
            ErrorCode ignored;
            self->socket_.cancel(ignored);
        });
    }

    void read() {
        const Clock::time_point now = Clock::now();
        const Clock::time_point until = std::min(deadline_, now + io_time_);
        if (until <= now) return reading_ended();
        const std::size_t old_size = buffer_.size();
        buffer_.resize(old_size + BRIDGE_READ_CHUNK);
        arm(until);
        socket_.async_read_some(asio::buffer(buffer_.data() + old_size, BRIDGE_READ_CHUNK),
                                [self = shared_from_this(), old_size](const ErrorCode& ec, std::size_t n) {
                                    if (self->dropped_) return;
                                    self->timer_.cancel();
                                    self->buffer_.resize(old_size + (ec ? 0 : n));
                                    if (ec || n == 0) return self->reading_ended();
                                    self->received();
                                });
    }

    void received() {
        if (!head_end_) {
            head_end_ = find_head_end(buffer_);
            if (head_end_) {
                content_length_ =
                    parse_bridge_head(std::string_view(buffer_).substr(0, *head_end_)).content_length;
                if (content_length_ > BRIDGE_BODY_MAX)
                    return refuse("413 Payload Too Large", "payload_too_large");
            } else if (buffer_.size() > BRIDGE_HEAD_MAX) {
                return refuse("431 Request Header Fields Too Large", "headers_too_large");
            }
        }
        if (head_end_) {
            if (buffer_.size() - *head_end_ >= content_length_) return reading_ended();
            if (buffer_.size() > BRIDGE_BUFFER_MAX)
                return refuse("413 Payload Too Large", "payload_too_large");
        }
        read();
    }

    // The end of the stream, a read error or a deadline: a request whose head is complete is
    // answered with what arrived of its body; any other is dropped without a reply.
    void reading_ended() {
        if (!head_end_) return drop();
        const std::string_view raw = buffer_;
        const BridgeReply reply =
            answer(app_, parse_bridge_head(raw.substr(0, *head_end_)), raw.substr(*head_end_));
        write(format_bridge_reply(reply), reply.status != "200 OK" && reply.status != "204 No Content");
    }

    void refuse(std::string_view status, std::string_view error) {
        write(format_bridge_reply(bridge_error_reply(status, error, config::SITE)), true);
    }

    // Write errors are left unreported: the client went away, and there is nobody else to tell.
    void write(std::string reply, bool then_linger) {
        reply_ = std::move(reply);
        arm(Clock::now() + io_time_);
        asio::async_write(socket_, asio::buffer(reply_),
                          [self = shared_from_this(), then_linger](const ErrorCode& ec, std::size_t) {
                              if (self->dropped_) return;
                              self->timer_.cancel();
                              if (ec || !then_linger) return self->drop();
                              self->linger();
                          });
    }

    // Stops sending and reads what the client still sends until it closes, for a bounded time.
    void linger() {
        ErrorCode ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        buffer_.resize(BRIDGE_READ_CHUNK);
        arm(Clock::now() + LINGER_DRAIN_MAX);
        drain();
    }

    void drain() {
        socket_.async_read_some(asio::buffer(buffer_),
                                [self = shared_from_this()](const ErrorCode& ec, std::size_t n) {
                                    if (self->dropped_) return;
                                    // The time may have run out while these bytes waited to be
                                    // handled, with no read under way for the timer to cancel.
                                    if (ec || n == 0 || Clock::now() >= self->timer_.expiry())
                                        return self->drop();
                                    self->drain();
                                });
    }

    App& app_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    std::chrono::milliseconds io_time_;
    Clock::time_point deadline_;
    std::string buffer_;
    std::optional<std::size_t> head_end_;
    std::size_t content_length_ = 0;
    std::string reply_;
    bool dropped_ = false;
};

// The listener and the connections it serves, all on one thread. At most
// BRIDGE_MAX_CONNECTIONS are served at once; one more drops the oldest, so clients that hold
// their connections can never keep a new one out.
class BridgeServer {
public:
    BridgeServer(std::shared_ptr<App> app, std::unique_ptr<asio::io_context> io, tcp::acceptor listener)
        : io_(std::move(io)),
          listener_(std::move(listener)),
          retry_(*io_),
          app_(std::move(app)),
          times_(app_->state<PresenceState>().bridge_times.get()) {}

    // Serves until an accept finds `stopping` set, then closes the port.
    void run() {
        accept();
        io_->run();
        const auto presence = app_->state_owner<PresenceState>();
        // Whoever sees the port closed may drop the application at once: let go of it first.
        app_.reset();
        boost::system::error_code ignored;
        listener_.close(ignored);
        // Only now may a bridge started again bind the same port.
        presence->bridge_port = 0;
        presence->bridge_running = false;
    }

private:
    void accept() {
        listener_.async_accept([this](const boost::system::error_code& ec, tcp::socket socket) {
            if (app_->state<PresenceState>().stopping) return stop();
            if (ec) {
                // An accept that fails for want of descriptors fails again at once while the
                // connection waits: pause instead of spinning, and see quit without its wake-up
                // connection, which cannot be made then either.
                retry_.expires_after(ACCEPT_RETRY_PAUSE);
                retry_.async_wait([this](const boost::system::error_code&) { accept(); });
                return;
            }
            serve(std::move(socket));
            accept();
        });
    }

    void serve(tcp::socket socket) {
        std::erase_if(connections_, [](const std::weak_ptr<BridgeConnection>& weak) {
            const auto connection = weak.lock();
            return !connection || connection->dropped();
        });
        if (connections_.size() >= BRIDGE_MAX_CONNECTIONS) {
            if (const auto oldest = connections_.front().lock()) oldest->drop();
            connections_.pop_front();
        }
        auto connection = std::make_shared<BridgeConnection>(*app_, std::move(socket), times_);
        connections_.push_back(connection);
        connection->start();
    }

    // Nothing more is accepted, and the connections still open end without their replies; the
    // context then runs out of work.
    void stop() {
        for (const auto& weak : connections_)
            if (const auto connection = weak.lock()) connection->drop();
        connections_.clear();
    }

    std::unique_ptr<asio::io_context> io_;
    tcp::acceptor listener_;
    asio::steady_timer retry_;
    std::shared_ptr<App> app_;
    BridgeTimes times_;
    std::deque<std::weak_ptr<BridgeConnection>> connections_;  // oldest first
};

std::optional<tcp::acceptor> bind_loopback(asio::io_context& io, std::uint16_t port) {
    tcp::acceptor listener(io);
    const tcp::endpoint at(asio::ip::address_v4::loopback(), port);
    boost::system::error_code ec;
    listener.open(at.protocol(), ec);
    // A restarted program gets its port back while the old connections are in TIME_WAIT.
    if (!ec) listener.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) listener.bind(at, ec);
    if (!ec) listener.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return std::nullopt;
    return listener;
}

}  // namespace

void start_presence_bridge(App& app) {
    PresenceState& state = app.state<PresenceState>();
    if (state.stopping || state.bridge_running.exchange(true)) return;
    auto io = std::make_unique<asio::io_context>(1);
    auto listener = bind_loopback(*io, state.bridge_wanted_port);
    if (!listener) listener = bind_loopback(*io, 0);
    if (!listener) {
        state.bridge_running = false;
        return;
    }
    boost::system::error_code ec;
    const auto bound = listener->local_endpoint(ec);
    state.bridge_port = ec ? 0 : bound.port();
    try {
        auto server =
            std::make_unique<BridgeServer>(app.shared_from_this(), std::move(io), std::move(*listener));
        std::thread([server = std::move(server)] { server->run(); }).detach();
    } catch (const std::system_error&) {
        // No thread to serve it: the port closes with the listener, as if none could be had.
        state.bridge_running = false;
    }
}

}  // namespace zm::presence
