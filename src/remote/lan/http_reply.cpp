#include "remote/lan/http_reply.hpp"

#include <cctype>

#include "base/url.hpp"
#include "remote/lan/phone_page.hpp"

namespace zm::remote::lan {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// The next white-space separated word of text, consumed from it.
std::string_view next_word(std::string_view& text) {
    text = trimmed(text);
    std::size_t end = 0;
    while (end < text.size() && !is_blank(text[end])) ++end;
    const std::string_view word = text.substr(0, end);
    text.remove_prefix(end);
    return word;
}

// Each header line after the request line, without its line ending.
template <class F>
void for_each_header(std::string_view head, F&& f) {
    std::size_t start = head.find('\n');
    while (start != std::string_view::npos) {
        ++start;
        const std::size_t end = head.find('\n', start);
        std::string_view line =
            head.substr(start, end == std::string_view::npos ? head.size() - start : end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos &&
            f(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1))))
            return;
        start = end;
    }
}

}  // namespace

std::optional<std::string> header_value(std::string_view head, std::string_view name) {
    std::optional<std::string> found;
    const std::string wanted = ascii_lower(name);
    for_each_header(head, [&](std::string_view key, std::string_view value) {
        if (ascii_lower(key) != wanted) return false;
        found = std::string(value);
        return true;
    });
    return found;
}

Route route_request(std::string_view head) {
    std::string_view line = head.substr(0, head.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string_view method = next_word(line);
    const std::string_view target = next_word(line);
    if (ascii_lower(method) != "get") return Route::not_found;
    const std::string_view path = target.substr(0, target.find('?'));
    if (path == "/" || path == "/index.html") return Route::page;
    if (path == "/health") return Route::health;
    if (path != "/ws") return Route::not_found;
    bool upgrade = false;
    for_each_header(head, [&](std::string_view key, std::string_view value) {
        upgrade = ascii_lower(key) == "upgrade" && ascii_lower(value) == "websocket";
        return upgrade;
    });
    return upgrade ? Route::websocket : Route::not_found;
}

std::string http_response(std::string_view status, std::string_view content_type, std::string_view body) {
    std::string out;
    out.reserve(200 + body.size());
    out.append("HTTP/1.1 ").append(status).append("\r\n");
    out.append("Content-Type: ").append(content_type).append("\r\n");
    out.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
    out.append("Cache-Control: no-cache, no-store, must-revalidate\r\n");
    out.append("Pragma: no-cache\r\nExpires: 0\r\nConnection: close\r\n\r\n");
    out.append(body);
    return out;
}

std::string not_found_response() {
    return http_response("404 Not Found", "text/plain; charset=utf-8", "Not found");
}

std::string health_response() {
    return http_response("200 OK", "application/json", R"({"ok":true})");
}

std::string page_response() {
    return http_response("200 OK", "text/html; charset=utf-8", phone_page_html());
}

}  // namespace zm::remote::lan
