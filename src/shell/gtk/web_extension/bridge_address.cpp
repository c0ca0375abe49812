#include "shell/gtk/web_extension/bridge_address.hpp"

#include <glib.h>

namespace zm::shell::gtk {
namespace {

constexpr std::string_view PASS_KEY = "pass";
constexpr std::string_view CALLER_KEY = "caller";
constexpr std::string_view SLOT_REPLY = "reply=slot";

std::string unescape(std::string_view text) {
    const std::string owned(text);
    char* plain = g_uri_unescape_string(owned.c_str(), nullptr);
    if (!plain) return {};  // an escaped NUL or a broken escape: no value
    std::string out(plain);
    g_free(plain);
    return out;
}

std::string escape(std::string_view text) {
    const std::string owned(text);
    char* escaped = g_uri_escape_string(owned.c_str(), nullptr, FALSE);
    std::string out(escaped);
    g_free(escaped);
    return out;
}

// The address without its query and fragment, and the query alone.
std::pair<std::string_view, std::string_view> split_query(std::string_view url) {
    url = url.substr(0, url.find('#'));
    const auto mark = url.find('?');
    if (mark == std::string_view::npos) return {url, {}};
    return {url.substr(0, mark), url.substr(mark + 1)};
}

}  // namespace

BridgeQuery read_bridge_query(std::string_view url) {
    BridgeQuery query;
    std::string_view rest = split_query(url).second;
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const std::string_view item = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
        if (item == SLOT_REPLY) {
            query.slot_reply = true;
            continue;
        }
        const auto eq = item.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = item.substr(0, eq);
        // The first of a repeated key counts, so an appended copy changes nothing.
        if (key == PASS_KEY && !query.pass) query.pass = unescape(item.substr(eq + 1));
        if (key == CALLER_KEY && !query.caller) query.caller = unescape(item.substr(eq + 1));
    }
    return query;
}

std::string stamped_bridge_address(std::string_view url, const std::optional<std::string>& caller) {
    std::string out(split_query(url).first);
    char separator = '?';
    if (caller) {
        out += separator;
        out += std::string(CALLER_KEY) + "=" + escape(*caller);
        separator = '&';
    }
    if (read_bridge_query(url).slot_reply) {
        out += separator;
        out += SLOT_REPLY;
    }
    return out;
}

bool is_bridge_address(std::string_view url) {
    // Letter case must not let an address past the rewrite with a caller of the page's own.
    return url.size() > BRIDGE_SCHEME.size() && url[BRIDGE_SCHEME.size()] == ':' &&
           g_ascii_strncasecmp(url.data(), BRIDGE_SCHEME.data(), BRIDGE_SCHEME.size()) == 0;
}

}  // namespace zm::shell::gtk
