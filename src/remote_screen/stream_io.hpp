#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>

namespace zm::remote_screen {

namespace beast = boost::beast;
namespace asio = boost::asio;
template <class T>
using Task = asio::awaitable<T>;

// No single write to a viewer may take longer than this.
inline constexpr auto SEND_TIMEOUT = std::chrono::seconds(2);

// Writes all of `bytes` within the send time-out; false when that fails.
Task<bool> write_all(beast::tcp_stream& stream, std::string_view bytes);

// Ends a connection so that a reply already written reaches a client that sent more than was
// read: the write side is shut, the rest of the input is read away (for a short while and a
// bounded amount), then the socket closes.
Task<void> lingering_close(beast::tcp_stream& stream);

// Writes one reply of the stream server's form, then closes lingeringly.
Task<void> reply_and_close(beast::tcp_stream& stream, std::string_view status, std::string_view content_type,
                           const std::optional<std::string>& origin, std::string_view body);

}  // namespace zm::remote_screen
