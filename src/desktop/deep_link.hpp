#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/url.hpp"

#include "shell/app.hpp"

namespace zm::desktop {

// The action words a notification button may carry, matched exactly.
inline constexpr std::array<std::string_view, 18> NOTIFICATION_ACTIONS{
    "done", "later", "back", "more", "keep",    "putout", "longer", "letgo", "relight",
    "fine", "help",  "yes",  "no",   "decline", "answer", "accept", "cdone", "csnooze",
};

// The first path segments of the in-app routes the page may be asked to open.
inline constexpr std::array<std::string_view, 14> ALLOWED_ROUTE_SEGMENTS{
    "",         "f",     "m",        "g",     "vosk",     "devices", "leaving",
    "promises", "saved", "activity", "clips", "feedback", "admin",   "trails",
};

inline constexpr std::size_t MAX_ROUTE_BYTES = 300;
inline constexpr std::size_t MAX_ACTION_TOKEN_BYTES = 600;

// At most 300 bytes, "/" but not "//" first, a path of letters, digits, "/", "_" and "-", a query
// of letters, digits, "=", "&", "_" and "-", and a first segment from ALLOWED_ROUTE_SEGMENTS.
bool is_allowed_route(std::string_view route);

// The route of an "open" or "act" link: its first "to" pair, when that is an allowed route.
std::optional<std::string> parse_deep_link(const Url& url);

// Brings the main window to front and asks its page to open the route ("zm-desktop-open").
void dispatch_open_route(App& app, std::string_view route);

// Acts on one link of the program's scheme; anything it does not understand brings the main
// window to front. Never fails.
void handle_deep_link(App& app, const Url& url);

// New links from the deep-link facility: all are handled in order, or none when one of them is
// not an absolute URL.
void handle_deep_link_event(App& app, const std::vector<std::string>& urls);

// A later launch's arguments (program path first), after the deep-link facility has raised the
// launch's link, if it had exactly one: without a "zolmar:" argument the main window comes to
// front.
void on_second_instance(App& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace zm::desktop
