#include "shell/gtk/web_extension/navigation_gate.hpp"

#include <algorithm>

#include <glib.h>

namespace zm::shell::gtk {
namespace {

std::string lower(std::string text) {
    std::ranges::transform(text, text.begin(),
                           [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
    return text;
}

int default_port(const std::string& scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    return -1;
}

}  // namespace

std::string url_origin(std::string_view url) {
    const std::string text(url);
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!uri) return {};
    std::string origin;
    if (const char* host = g_uri_get_host(uri); host && *host) {
        const std::string scheme = lower(g_uri_get_scheme(uri));
        origin = scheme + "://" + lower(host);
        const int port = g_uri_get_port(uri);
        if (port != -1 && port != default_port(scheme)) origin += ":" + std::to_string(port);
    }
    g_uri_unref(uri);
    return origin;
}

bool main_frame_request_may_leave(std::string_view url, std::span<const std::string> allowed_origins) {
    const auto colon = url.find(':');
    const std::string scheme = lower(std::string(url.substr(0, colon == std::string_view::npos ? 0 : colon)));
    if (scheme != "http" && scheme != "https") return true;
    const std::string origin = url_origin(url);
    return !origin.empty() && std::ranges::find(allowed_origins, origin) != allowed_origins.end();
}

}  // namespace zm::shell::gtk
