#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "base/json.hpp"

namespace zm::remote::lan::testing {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using asio::ip::tcp;

constexpr auto WAIT = std::chrono::seconds(3);

// A socket from a chosen loopback address, so that tests can stand for several phones.
inline tcp::socket connect_from(asio::io_context& io, std::uint16_t port, const std::string& from) {
    tcp::socket socket(io);
    socket.open(tcp::v4());
    socket.bind(tcp::endpoint(asio::ip::make_address_v4(from), 0));
    socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
    return socket;
}

// Sends raw bytes and returns everything the server answers until it closes (bounded in time).
inline std::string http_exchange(std::uint16_t port, const std::string& request,
                                 const std::string& from = "127.0.0.1") {
    asio::io_context io;
    tcp::socket socket = connect_from(io, port, from);
    asio::write(socket, asio::buffer(request));
    std::string answer;
    asio::async_read(socket, asio::dynamic_buffer(answer), [](boost::system::error_code, std::size_t) {});
    io.run_for(WAIT);
    return answer;
}

// A phone's WebSocket: every message the server sends is collected as it arrives.
class Phone {
public:
    Phone(std::uint16_t port, std::optional<std::string> origin = std::nullopt,
          const std::string& from = "127.0.0.1")
        : ws_(connect_from(io_, port, from)) {
        ws_.set_option(websocket::stream_base::decorator([origin](websocket::request_type& request) {
            if (origin) request.set(boost::beast::http::field::origin, *origin);
        }));
        // The Close frame's arrival, before the closing handshake and the TCP end that follow it.
        ws_.control_callback([this](websocket::frame_type kind, boost::beast::string_view) {
            if (kind == websocket::frame_type::close && !close_frame_at_)
                close_frame_at_ = std::chrono::steady_clock::now();
        });
        ws_.handshake(response_, "127.0.0.1:" + std::to_string(port), "/ws", error_);
        if (!error_) read_next();
    }

    bool opened() const { return !error_; }
    unsigned status() const { return response_.result_int(); }

    void send(const Json& message) { send_text(dump(message)); }
    // A send the server no longer takes shows in what comes back: nothing, and the session ended.
    void send_text(const std::string& text) {
        boost::system::error_code ignored;
        ws_.write(asio::buffer(text), ignored);
    }
    // The messages (each under 64 KiB) as text frames in one write, so that they reach the server
    // together; returns the bytes written.
    // With then_close, the phone's Close frame follows them in the same write.
    std::size_t send_together(const std::vector<Json>& messages, bool then_close = false) {
        std::string bytes;
        for (const Json& message : messages) {
            const std::string text = dump(message);
            bytes += '\x81';  // a whole text frame
            if (text.size() < 126) {
                bytes += static_cast<char>(0x80 | text.size());
            } else {
                bytes += static_cast<char>(0x80 | 126);
                bytes += static_cast<char>(text.size() >> 8);
                bytes += static_cast<char>(text.size() & 0xFF);
            }
            bytes.append(4, '\0');  // a client's frames are masked; a zero key leaves the bytes as they are
            bytes += text;
        }
        if (then_close) bytes += std::string("\x88\x82\0\0\0\0\x03\xE8", 8);  // Close, code 1000
        ws_.next_layer().set_option(tcp::no_delay(true));
        return asio::write(ws_.next_layer(), asio::buffer(bytes));
    }
    // The connection's two ends as the phone sees them.
    tcp::endpoint own_end() const { return ws_.next_layer().local_endpoint(); }
    tcp::endpoint server_end() const { return ws_.next_layer().remote_endpoint(); }

    // The next text the server sent, waiting a bounded time.
    std::optional<std::string> next_text(std::chrono::milliseconds wait = WAIT) {
        const auto until = std::chrono::steady_clock::now() + wait;
        while (received_.empty() && !closed_ && std::chrono::steady_clock::now() < until)
            io_.run_one_until(until);
        if (received_.empty()) return std::nullopt;
        std::string text = std::move(received_.front());
        received_.pop_front();
        return text;
    }
    std::optional<Json> next(std::chrono::milliseconds wait = WAIT) {
        auto text = next_text(wait);
        if (!text) return std::nullopt;
        return Json::parse(*text);
    }
    // The server ended the session (a Close frame or the connection gone) within the time.
    bool closed_within(std::chrono::milliseconds wait) {
        const auto until = std::chrono::steady_clock::now() + wait;
        while (!closed_ && std::chrono::steady_clock::now() < until) io_.run_one_until(until);
        return closed_;
    }
    bool got_close_frame() const { return close_code_.has_value(); }
    // When the server's Close frame was read, if it was.
    std::optional<std::chrono::steady_clock::time_point> close_frame_at() const { return close_frame_at_; }

    // Token pairing, with the seven welcome messages read off.
    std::vector<Json> pair_with_token(const std::string& token) {
        send(Json{{"t", "auth"}, {"token", token}});
        std::vector<Json> welcome;
        for (int i = 0; i < 7; ++i)
            if (auto message = next()) welcome.push_back(std::move(*message));
        return welcome;
    }

private:
    void read_next() {
        ws_.async_read(buffer_, [this](boost::system::error_code ec, std::size_t) {
            if (ec) {
                closed_ = true;
                if (ec == websocket::error::closed) close_code_ = ws_.reason().code;
                return;
            }
            received_.push_back(boost::beast::buffers_to_string(buffer_.data()));
            buffer_.consume(buffer_.size());
            read_next();
        });
    }

    asio::io_context io_;
    websocket::stream<tcp::socket> ws_;
    websocket::response_type response_;
    boost::system::error_code error_;
    boost::beast::flat_buffer buffer_;
    std::deque<std::string> received_;
    bool closed_ = false;
    std::optional<std::uint16_t> close_code_;
    std::optional<std::chrono::steady_clock::time_point> close_frame_at_;
};

}  // namespace zm::remote::lan::testing
