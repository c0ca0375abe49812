#include "shell/gtk/web_extension/navigation_gate.hpp"

#include <algorithm>

#include "base/url.hpp"

namespace zm::shell::gtk {

// Read as the engine reads addresses, so every address a page can load (a lone "%" in it, say)
// has the origin the engine gives it.
std::string url_origin(std::string_view url) {
    const auto parsed = parse_web_url(url);
    return parsed ? web_origin(*parsed) : std::string();
}

bool is_main_frame_request(std::string_view target, std::optional<std::string_view> redirected_from,
                           std::string_view page_uri, std::optional<std::string_view> destination) {
    if (destination && *destination != "document") return false;
    return target == page_uri || redirected_from == page_uri;
}

bool main_frame_request_may_leave(std::string_view url, std::span<const std::string> allowed_origins) {
    const auto parsed = parse_web_url(url);
    // What cannot be read cannot be judged, so it does not leave.
    if (!parsed) return false;
    if (parsed->scheme() != "http" && parsed->scheme() != "https") return true;
    return std::ranges::find(allowed_origins, web_origin(*parsed)) != allowed_origins.end();
}

}  // namespace zm::shell::gtk
