#include "presence/bridge_http.hpp"

#include <algorithm>
#include <charconv>

#include "base/url.hpp"
#include "base/utf8.hpp"

namespace zm::presence {
namespace {

constexpr std::string_view HEAD_END = "\r\n\r\n";

// Origins of pages served from the user's own machine, answered only with a numeric port.
constexpr std::string_view LOCAL_ORIGIN_PREFIXES[] = {"http://localhost:", "http://127.0.0.1:"};
constexpr std::string_view EXTENSION_ORIGIN_PREFIX = "chrome-extension://";

bool is_port(std::string_view text) {
    if (text.empty() || text.size() > 5) return false;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && value <= 65535;
}

// The value is echoed into the reply's head, so a control character could start a header of
// its own there.
bool has_control(std::string_view text) {
    return std::ranges::any_of(text,
                               [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

}  // namespace

std::optional<std::size_t> find_head_end(std::string_view buffer) {
    const auto at = buffer.find(HEAD_END);
    if (at == std::string_view::npos) return std::nullopt;
    return at + HEAD_END.size();
}

std::size_t parse_content_length(std::string_view value) {
    if (value.starts_with('+')) value.remove_prefix(1);
    std::size_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (value.empty() || error != std::errc{} || end != value.data() + value.size()) return 0;
    return length;
}

BridgeRequestHead parse_bridge_head(std::string_view raw_head) {
    const std::string head = utf8::make_valid(raw_head);
    BridgeRequestHead out;
    std::size_t line_start = 0;
    bool first = true;
    while (line_start < head.size()) {
        auto line_end = head.find("\r\n", line_start);
        if (line_end == std::string::npos) line_end = head.size();
        const std::string_view line(head.data() + line_start, line_end - line_start);
        line_start = line_end + 2;
        if (first) {
            first = false;
            std::size_t at = 0;
            const auto next_word = [&] {
                at = line.find_first_not_of(" \t", at);
                if (at == std::string_view::npos) return std::string();
                const auto end = std::min(line.find_first_of(" \t", at), line.size());
                std::string word(line.substr(at, end - at));
                at = end;
                return word;
            };
            out.method = next_word();
            const std::string target = next_word();
            out.path = target.substr(0, target.find('?'));
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string name = ascii_lower(utf8::trim(line.substr(0, colon)));
        const std::string_view value = utf8::trim(line.substr(colon + 1));
        if (name == "content-length") {
            out.content_length = parse_content_length(value);
        } else if (name == "origin") {
            out.origin = std::string(value);
        } else if (name == "host") {
            out.host = std::string(value);
        }
    }
    return out;
}

std::optional<std::string> allowed_bridge_origin(const std::optional<std::string>& origin,
                                                 std::string_view site) {
    if (!origin || origin->empty()) return std::string(site);
    const std::string_view value = *origin;
    if (has_control(value)) return std::nullopt;
    if (value == site || value.starts_with(EXTENSION_ORIGIN_PREFIX)) return *origin;
    for (const std::string_view prefix : LOCAL_ORIGIN_PREFIXES)
        if (value.starts_with(prefix) && is_port(value.substr(prefix.size()))) return *origin;
    return std::nullopt;
}

bool is_bridge_host(const std::optional<std::string>& host, std::uint16_t port) {
    if (!host) return false;
    const auto colon = host->rfind(':');
    if (colon == std::string::npos) return false;
    const std::string name = ascii_lower(std::string_view(*host).substr(0, colon));
    const std::string_view given_port = std::string_view(*host).substr(colon + 1);
    return (name == "127.0.0.1" || name == "localhost") && given_port == std::to_string(port);
}

std::string format_bridge_reply(const BridgeReply& reply) {
    std::string out;
    out.reserve(320 + reply.origin.size() + reply.body.size());
    out.append("HTTP/1.1 ").append(reply.status);
    out.append("\r\nContent-Type: ").append(reply.content_type);
    out.append("\r\nContent-Length: ").append(std::to_string(reply.body.size()));
    out.append("\r\nAccess-Control-Allow-Origin: ").append(reply.origin);
    out.append(
        "\r\nAccess-Control-Allow-Methods: GET, POST, OPTIONS\r\nAccess-Control-Allow-Headers: Content-Type"
        "\r\nAccess-Control-Allow-Private-Network: true\r\nCache-Control: no-store\r\nConnection: "
        "close\r\n\r\n");
    out.append(reply.body);
    return out;
}

BridgeReply bridge_error_reply(std::string_view status, std::string_view error, std::string_view origin) {
    return {
        .status = status,
        .origin = std::string(origin),
        .content_type = "application/json",
        .body = std::string(R"({"ok":false,"error":")").append(error).append("\"}"),
    };
}

}  // namespace zm::presence
