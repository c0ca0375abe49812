#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "base/encoding.hpp"

namespace zm::remote_screen::testing {

// A plain TCP client on loopback whose every read gives up after a bounded time.
class RawClient {
public:
    explicit RawClient(std::uint16_t port, std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval tv{static_cast<time_t>(timeout.count() / 1000),
                   static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }

    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Everything up to the server's close; `reset` tells whether it ended with a reset.
    std::string read_all(bool* reset = nullptr) {
        std::string out;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n > 0) {
                out.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (reset) *reset = n < 0 && errno == ECONNRESET;
            return out;
        }
    }

    // Exactly `count` bytes, or fewer when the connection ends or the time runs out.
    std::string read_exactly(std::size_t count) {
        std::string out;
        char buffer[65536];
        while (out.size() < count) {
            const ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, count - out.size()), 0);
            if (n <= 0) break;
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }

    // Up to and including the first CR LF.
    std::string read_line() {
        std::string out;
        char c;
        while (!out.ends_with("\r\n") && ::recv(fd_, &c, 1, 0) == 1) out.push_back(c);
        return out;
    }

    // Whether the server has ended the connection (its end of the stream, or a reset) before
    // the read time-out; the bytes of a reply are not looked for.
    bool ended() {
        char c;
        const ssize_t n = ::recv(fd_, &c, 1, 0);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

    // Closes with a reset instead of an orderly end.
    void abort() {
        linger hard{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// A request of the stream server's form and its whole answer.
inline std::string round_trip(std::uint16_t port, std::string_view request, bool* reset = nullptr) {
    RawClient client(port);
    if (!client.connected() || !client.send(request)) return "<no connection>";
    return client.read_all(reset);
}

// A WebSocket viewer on loopback; every operation gives up after a bounded time.
class WsViewer {
public:
    using Stream = boost::beast::websocket::stream<boost::asio::ip::tcp::socket>;

    // Connects and completes the handshake; `error` is set when the server refused.
    WsViewer(std::uint16_t port, std::string target, std::optional<std::string> origin = std::nullopt,
             std::optional<std::string> protocols = std::nullopt)
        : ws_(io_) {
        namespace ws = boost::beast::websocket;
        boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::address_v4::loopback(), port);
        ws_.next_layer().connect(endpoint, error_);
        if (error_) return;
        ws_.set_option(ws::stream_base::decorator([origin, protocols](ws::request_type& req) {
            if (origin) req.set(boost::beast::http::field::origin, *origin);
            if (protocols) req.set(boost::beast::http::field::sec_websocket_protocol, *protocols);
        }));
        ws_.control_callback([this](ws::frame_type kind, boost::beast::string_view payload) {
            if (kind == ws::frame_type::pong) pongs_.emplace_back(payload);
        });
        bool done = false;
        ws_.async_handshake(response_, "127.0.0.1", target, [&](boost::beast::error_code e) {
            error_ = e;
            done = true;
        });
        run_until(done);
        if (!done) error_ = boost::asio::error::timed_out;
    }

    bool open() const { return !error_; }
    const boost::beast::websocket::response_type& response() const { return response_; }

    // The next message; nullopt when the connection ended (closed() tells whether by a Close).
    std::optional<Bytes> next() {
        boost::beast::flat_buffer buffer;
        bool done = false;
        boost::beast::error_code error;
        ws_.async_read(buffer, [&](boost::beast::error_code e, std::size_t) {
            error = e;
            done = true;
        });
        run_until(done);
        if (!done || error) {
            closed_ = error == boost::beast::websocket::error::closed;
            return std::nullopt;
        }
        const auto* data = static_cast<const std::uint8_t*>(buffer.data().data());
        return Bytes(data, data + buffer.size());
    }

    bool send_text(std::string_view text) {
        bool done = false;
        boost::beast::error_code error;
        ws_.text(true);
        ws_.async_write(boost::asio::buffer(text.data(), text.size()),
                        [&](boost::beast::error_code e, std::size_t) {
                            error = e;
                            done = true;
                        });
        run_until(done);
        return done && !error;
    }

    bool ping(std::string_view payload) {
        bool done = false;
        ws_.async_ping(boost::beast::websocket::ping_data(payload.data(), payload.size()),
                       [&](boost::beast::error_code) { done = true; });
        run_until(done);
        return done;
    }

    bool closed() const { return closed_; }
    const std::vector<std::string>& pongs() const { return pongs_; }

private:
    void run_until(bool& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        io_.restart();
        while (!done && std::chrono::steady_clock::now() < deadline)
            io_.run_one_for(std::chrono::milliseconds(50));
    }

    boost::asio::io_context io_;
    Stream ws_;
    boost::beast::websocket::response_type response_;
    boost::beast::error_code error_;
    bool closed_ = false;
    std::vector<std::string> pongs_;
};

inline std::uint8_t kind_of(const Bytes& message) {
    return message.empty() ? 0xFF : message[0];
}

inline std::uint64_t capture_time_of(const Bytes& message) {
    std::uint64_t t = 0;
    for (int i = 7; i >= 0; --i) t = t << 8 | message[16 + i];
    return t;
}

}  // namespace zm::remote_screen::testing
