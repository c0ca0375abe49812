#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zm::presence {

// Bounds of one request to the browser bridge.
inline constexpr std::size_t BRIDGE_READ_CHUNK = 2048;
inline constexpr std::size_t BRIDGE_HEAD_MAX = 8192;
inline constexpr std::size_t BRIDGE_BODY_MAX = 32768;
inline constexpr std::size_t BRIDGE_BUFFER_MAX = 40960;

// The parts of a request head the bridge looks at. Header values are the last line's, trimmed.
struct BridgeRequestHead {
    std::string method;
    std::string path;  // the target up to its first "?"
    std::optional<std::string> origin;
    std::optional<std::string> host;
    std::size_t content_length = 0;
};

// Where the head ends (just after its blank line) in what was read so far; none while incomplete.
std::optional<std::size_t> find_head_end(std::string_view buffer);

// The head up to its blank line, read with ill-formed UTF-8 replaced.
BridgeRequestHead parse_bridge_head(std::string_view head);

// A Content-Length value: an optional "+" and ASCII digits only; anything else, or a number too
// large to hold, counts as 0.
std::size_t parse_content_length(std::string_view trimmed_value);

// The Access-Control-Allow-Origin of a request: the service's origin when it sent none, its own
// origin when it is one the bridge answers, none when it must be refused.
std::optional<std::string> allowed_bridge_origin(const std::optional<std::string>& origin,
                                                 std::string_view site);

// Whether the Host names the bridge itself, so that a page of another site whose name was made to
// resolve to the loopback address cannot talk to it.
bool is_bridge_host(const std::optional<std::string>& host, std::uint16_t port);

// A whole reply, head and body, as written in one piece.
struct BridgeReply {
    std::string_view status;
    std::string origin;
    std::string_view content_type;
    std::string body;
};
std::string format_bridge_reply(const BridgeReply& reply);

// An error reply: {"ok":false,"error":"<error>"}. Those sent before the request's origin was
// accepted carry the service's origin.
BridgeReply bridge_error_reply(std::string_view status, std::string_view error, std::string_view origin);

}  // namespace zm::presence
