#include "presence/bridge.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "base/json.hpp"
#include "config/build_settings.hpp"
#include "presence/bridge_http.hpp"
#include "presence/browser_report.hpp"
#include "presence/worker.hpp"
#include "shell/app.hpp"

namespace zm::presence {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using SteadyTime = std::chrono::steady_clock::time_point;

// After an error reply the client may still be sending; closing then would reset the
// connection and could destroy the reply before the client reads it.
constexpr std::chrono::milliseconds LINGER_DRAIN_MAX{1000};
constexpr std::chrono::milliseconds ACCEPT_RETRY_PAUSE{20};

// One accepted connection. Reading stops at the per-read time-out or at the connection's
// deadline, whichever comes first; the one reply still gets its own bounded write, so a request
// complete at the deadline is answered. Socket operations run on the bridge thread's context.
class BridgeConnection {
public:
    BridgeConnection(asio::io_context& io, tcp::socket socket)
        : io_(io),
          socket_(std::move(socket)),
          deadline_(std::chrono::steady_clock::now() + BRIDGE_CONNECTION_DEADLINE) {}

    // Bytes read onto the buffer's end; 0 at the end of the stream, an error or a time-out.
    std::size_t read_some(std::string& buffer, std::chrono::nanoseconds limit = BRIDGE_IO_TIMEOUT) {
        const std::size_t old_size = buffer.size();
        buffer.resize(old_size + BRIDGE_READ_CHUNK);
        const std::size_t got =
            bounded(std::min<std::chrono::nanoseconds>(limit, time_left()), [&](auto done) {
                socket_.async_read_some(asio::buffer(buffer.data() + old_size, BRIDGE_READ_CHUNK), done);
            });
        buffer.resize(old_size + got);
        return got;
    }

    // Write errors are left unreported: the client went away, and there is nobody else to tell.
    void write_all(std::string_view bytes) {
        (void)bounded(BRIDGE_IO_TIMEOUT,
                      [&](auto done) { asio::async_write(socket_, asio::buffer(bytes), done); });
    }

    // Stops sending and reads what the client still sends until it closes, for a bounded time.
    void linger() {
        boost::system::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        const SteadyTime until = std::chrono::steady_clock::now() + LINGER_DRAIN_MAX;
        std::string sink;
        for (std::chrono::nanoseconds left = LINGER_DRAIN_MAX; left > std::chrono::nanoseconds::zero();
             left = until - std::chrono::steady_clock::now()) {
            sink.clear();
            if (read_some(sink, left) == 0) break;
        }
    }

private:
    std::chrono::nanoseconds time_left() const { return deadline_ - std::chrono::steady_clock::now(); }

    template <class Start>
    std::size_t bounded(std::chrono::nanoseconds limit, Start start) {
        if (limit <= std::chrono::nanoseconds::zero()) return 0;
        std::optional<boost::system::error_code> result;
        std::size_t bytes = 0;
        start([&](const boost::system::error_code& ec, std::size_t n) {
            result = ec;
            bytes = n;
        });
        io_.restart();
        io_.run_for(limit);
        if (!result) {
            // Time is up: the operation ends as aborted, and its handler must run before the
            // locals it writes go away.
            boost::system::error_code ignored;
            socket_.cancel(ignored);
            io_.restart();
            io_.run();
            return 0;
        }
        return *result ? 0 : bytes;
    }

    asio::io_context& io_;
    tcp::socket socket_;
    SteadyTime deadline_;
};

BridgeReply json_reply(std::string origin, const Json& body) {
    return {.status = "200 OK",
            .origin = std::move(origin),
            .content_type = "application/json",
            .body = dump(body)};
}

// The answer to one complete request.
BridgeReply answer(App& app, const BridgeRequestHead& head, std::string_view body) {
    PresenceState& state = app.presence();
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

void send_error(BridgeConnection& connection, std::string_view status, std::string_view error) {
    connection.write_all(format_bridge_reply(bridge_error_reply(status, error, config::SITE)));
    connection.linger();
}

void handle_bridge_connection(App& app, BridgeConnection& connection) {
    std::string buffer;
    std::optional<std::size_t> head_end;
    std::size_t content_length = 0;
    for (;;) {
        if (!head_end) {
            head_end = find_head_end(buffer);
            if (head_end) {
                content_length =
                    parse_bridge_head(std::string_view(buffer).substr(0, *head_end)).content_length;
                if (content_length > BRIDGE_BODY_MAX)
                    return send_error(connection, "413 Payload Too Large", "payload_too_large");
            } else if (buffer.size() > BRIDGE_HEAD_MAX) {
                return send_error(connection, "431 Request Header Fields Too Large", "headers_too_large");
            }
        }
        if (head_end) {
            if (buffer.size() - *head_end >= content_length) break;
            if (buffer.size() > BRIDGE_BUFFER_MAX)
                return send_error(connection, "413 Payload Too Large", "payload_too_large");
        }
        if (connection.read_some(buffer) == 0) break;
    }
    if (!head_end) return;
    const std::string_view raw = buffer;
    const BridgeReply reply = answer(app, parse_bridge_head(raw.substr(0, *head_end)), raw.substr(*head_end));
    connection.write_all(format_bridge_reply(reply));
    if (reply.status != "200 OK" && reply.status != "204 No Content") connection.linger();
}

void bridge_accept_loop(App& app, asio::io_context& io, tcp::acceptor& listener) {
    for (;;) {
        tcp::socket socket(io);
        boost::system::error_code ec;
        listener.accept(socket, ec);
        if (app.presence().stopping) return;
        if (ec) {
            // An accept that fails for want of descriptors fails again at once while the
            // connection waits: pause instead of spinning, and see quit without its wake-up
            // connection, which cannot be made then either.
            std::this_thread::sleep_for(ACCEPT_RETRY_PAUSE);
            continue;
        }
        BridgeConnection connection(io, std::move(socket));
        handle_bridge_connection(app, connection);
    }
}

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
    PresenceState& state = app.presence();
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
        std::thread([app = app.shared_from_this(), io = std::move(io),
                     acceptor = std::move(*listener)]() mutable {
            bridge_accept_loop(*app, *io, acceptor);
            const auto presence = app->presence_owner();
            // Whoever sees the port closed may drop the application at once: let go of it first.
            app.reset();
            boost::system::error_code ignored;
            acceptor.close(ignored);
            // Only now may a bridge started again bind the same port.
            presence->bridge_port = 0;
            presence->bridge_running = false;
        }).detach();
    } catch (const std::system_error&) {
        // No thread to serve it: the port closes with the listener, as if none could be had.
        state.bridge_running = false;
    }
}

}  // namespace zm::presence
