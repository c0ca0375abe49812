#include "remote_screen/stream_io.hpp"

#include <array>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "remote_screen/http_request.hpp"

namespace zm::remote_screen {
namespace {

using namespace std::chrono_literals;
constexpr auto LINGER_TIME = 200ms;
constexpr std::size_t LINGER_BYTES = 64 * 1024;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

}  // namespace

Task<bool> write_all(beast::tcp_stream& stream, std::string_view bytes) {
    stream.expires_after(SEND_TIMEOUT);
    auto [error, written] =
        co_await asio::async_write(stream, asio::buffer(bytes.data(), bytes.size()), use_tuple);
    stream.expires_never();
    co_return !error;
}

Task<void> lingering_close(beast::tcp_stream& stream) {
    beast::error_code ignored;
    stream.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    std::array<char, 8192> sink;
    std::size_t drained = 0;
    stream.expires_after(LINGER_TIME);
    while (drained < LINGER_BYTES) {
        auto [error, n] = co_await stream.async_read_some(asio::buffer(sink), use_tuple);
        if (error) break;
        drained += n;
    }
    stream.expires_never();
    stream.socket().close(ignored);
}

Task<void> reply_and_close(beast::tcp_stream& stream, std::string_view status, std::string_view content_type,
                           const std::optional<std::string>& origin, std::string_view body) {
    co_await write_all(stream, stream_http_reply(status, content_type, origin, body));
    co_await lingering_close(stream);
}

}  // namespace zm::remote_screen
