#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zm::remote_screen {

// Bounds of what a stream client may send before it gets an answer.
inline constexpr std::size_t MAX_REQUEST_HEAD = 16384;
inline constexpr std::size_t MAX_REQUEST_BODY = 8192;

// The head of one request, as far as the stream server looks at it.
struct RequestHead {
    std::string method;
    std::string target;
    std::optional<std::string> origin;
    std::optional<std::string> upgrade;
    std::optional<std::string> protocols;  // Sec-WebSocket-Protocol
    std::size_t content_length = 0;        // 0 when absent or not a plain decimal number
};

// The head's text up to (not including) the blank line; nullopt without a method and a target.
std::optional<RequestHead> parse_request_head(std::string_view head);

// The trimmed value of the first header of that name (any letter case).
std::optional<std::string> find_header_value(std::string_view head, std::string_view name);

// The value of the first query parameter of that name, as written (no decoding).
std::optional<std::string_view> split_request_target(std::string_view target, std::string_view name);

// A whole reply with its body. The Origin echoed is the request's, else the service's own.
std::string stream_http_reply(std::string_view status, std::string_view content_type,
                              const std::optional<std::string>& origin, std::string_view body);

// The head of a chunked frame stream.
std::string stream_chunked_head(const std::optional<std::string>& origin);

}  // namespace zm::remote_screen
