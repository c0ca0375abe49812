#include "desktop/deep_link.hpp"

#include <algorithm>
#include <chrono>
#include <map>

#include "base/encoding.hpp"
#include "base/url.hpp"
#include "desktop/form_urlencoded.hpp"
#include "desktop/main_window.hpp"
#include "desktop/shared.hpp"
#include "desktop/site.hpp"

namespace zm::desktop {
namespace {

constexpr auto SIGN_IN_LIFETIME = std::chrono::seconds(900);
constexpr std::size_t MIN_SIGN_IN_CODE = 20;
constexpr std::size_t MAX_SIGN_IN_CODE = 40;

bool ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

template <class Allowed>
bool only(std::string_view text, Allowed allowed) {
    return std::ranges::all_of(text, allowed);
}

std::string_view link_host(const Url& url) {
    if (url.scheme() != "zolmar" || !url.has_host()) return {};
    return url.host();
}

std::vector<std::pair<std::string, std::string>> link_query(const Url& url) {
    return form_decode(url.query().value_or(""));
}

// For "act" and "signin" a repeated name counts with its last value.
std::map<std::string, std::string> query_map(const Url& url) {
    std::map<std::string, std::string> map;
    for (auto& [name, value] : link_query(url)) map[std::move(name)] = std::move(value);
    return map;
}

std::string value_or_empty(const std::map<std::string, std::string>& map, const std::string& key) {
    const auto it = map.find(key);
    return it == map.end() ? std::string() : it->second;
}

void handle_act(App& app, const Url& url) {
    const auto query = query_map(url);
    const std::string action = value_or_empty(query, "a");
    const std::string token = value_or_empty(query, "t");
    const std::string to = value_or_empty(query, "to");
    const std::string route = is_allowed_route(to) ? to : std::string("/");
    const bool known = std::ranges::find(NOTIFICATION_ACTIONS, action) != NOTIFICATION_ACTIONS.end();
    // Answering a call needs the window, so it opens the route like any other link.
    if (known && action != "answer" && !token.empty() && token.size() <= MAX_ACTION_TOKEN_BYTES) {
        dispatch_main_event(app, "zm-desktop-act",
                            OrderedJson{{"action", action}, {"to", route}, {"token", token}});
        return;
    }
    dispatch_open_route(app, route);
}

bool valid_sign_in_code(std::string_view code) {
    return code.size() >= MIN_SIGN_IN_CODE && code.size() <= MAX_SIGN_IN_CODE &&
           only(code, [](char c) { return ascii_alnum(c) || c == '-' || c == '_'; });
}

void handle_sign_in(App& app, const Url& url) {
    const auto query = query_map(url);
    const auto code = query.find("code");
    const auto state = query.find("state");
    if (code != query.end() && state != query.end()) {
        const auto now = app.clock().monotonic_now();
        // A matching return takes the pending sign-in, whatever its code turns out to be.
        const bool accepted =
            app.state<Shared>().sign_in_state.with([&](std::optional<Shared::Stamped>& pending) {
                if (!pending || !equal_constant_time(pending->first, state->second) ||
                    now - pending->second >= SIGN_IN_LIFETIME) {
                    return false;
                }
                pending.reset();
                return true;
            });
        if (accepted && valid_sign_in_code(code->second)) {
            if (auto main = app.windows().find(std::string(MAIN_WINDOW)))
                main->navigate(site_url("/k/" + code->second));
        }
    }
    bring_main_window_to_front(app);
}

}  // namespace

bool is_allowed_route(std::string_view route) {
    if (route.size() > MAX_ROUTE_BYTES || !route.starts_with('/') || route.starts_with("//")) return false;
    const std::size_t mark = route.find('?');
    const std::string_view path = route.substr(0, mark);
    const std::string_view query =
        mark == std::string_view::npos ? std::string_view() : route.substr(mark + 1);
    if (!only(path, [](char c) { return ascii_alnum(c) || c == '/' || c == '_' || c == '-'; })) return false;
    if (!only(query, [](char c) { return ascii_alnum(c) || c == '=' || c == '&' || c == '_' || c == '-'; }))
        return false;
    const std::string_view first = path.substr(1, path.find('/', 1) - 1);
    return std::ranges::find(ALLOWED_ROUTE_SEGMENTS, first) != ALLOWED_ROUTE_SEGMENTS.end();
}

std::optional<std::string> parse_deep_link(const Url& url) {
    const std::string_view host = link_host(url);
    if (host != "open" && host != "act") return std::nullopt;
    for (auto& [name, value] : link_query(url)) {
        if (name == "to") return is_allowed_route(value) ? std::optional(std::move(value)) : std::nullopt;
    }
    return std::nullopt;
}

void dispatch_open_route(App& app, std::string_view route) {
    bring_main_window_to_front(app);
    dispatch_main_event(app, "zm-desktop-open", Json(std::string(route)));
}

void handle_deep_link(App& app, const Url& url) {
    const std::string_view host = link_host(url);
    if (host == "open") {
        if (const auto route = parse_deep_link(url)) {
            dispatch_open_route(app, *route);
        } else {
            bring_main_window_to_front(app);
        }
    } else if (host == "act") {
        handle_act(app, url);
    } else if (host == "signin") {
        handle_sign_in(app, url);
    } else {
        bring_main_window_to_front(app);
    }
}

void handle_deep_link_event(App& app, const std::vector<std::string>& urls) {
    std::vector<Url> links;
    for (const auto& text : urls) {
        auto url = parse_web_url(text);
        if (!url) return;
        links.push_back(std::move(*url));
    }
    for (const auto& link : links) handle_deep_link(app, link);
}

void on_second_instance(App& app, const std::vector<std::string>& args, const std::string& /*cwd*/) {
    // The deep-link facility has already raised a single link of the launch; exactly "zolmar:"
    // decides whether that handling is left to bring the window up.
    const bool has_link =
        args.size() > 1 && std::any_of(args.begin() + 1, args.end(),
                                       [](const std::string& a) { return a.starts_with("zolmar:"); });
    if (!has_link) bring_main_window_to_front(app);
}

}  // namespace zm::desktop
