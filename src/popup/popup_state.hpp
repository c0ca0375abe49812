#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/guarded.hpp"

namespace zm::popup {

inline constexpr double POPUP_START_HEIGHT = 148;
inline constexpr double POPUP_MIN_HEIGHT = 96;
inline constexpr double POPUP_MAX_HEIGHT = 540;
// The page shows at most this many cards; a new one evicts an older one.
inline constexpr std::size_t MAX_POPUP_ITEMS = 3;

// The user's choices for notifications: "animated" (cards) or "native" (toasts), the corner of
// the work area the cards sit in, and whether motion is reduced.
struct PopupPrefs {
    std::string desktop_style = "animated";
    std::string corner = "bottom-right";
    bool reduced = false;

    bool operator==(const PopupPrefs&) const = default;
};

struct PopupButton {
    std::string action;
    std::string title;
};

// One card waiting on the page. The route, the act token and the callback id never leave the
// native side.
struct PopupItem {
    std::string id;  // "p1", "p2", ...
    std::string title;
    std::string body;
    std::string route;
    std::string kind;
    std::string token;
    std::vector<PopupButton> buttons;
    std::optional<std::string> tag;
    std::optional<std::string> cb_id;
    bool quiet = false;
    bool sticky = false;  // no lifetime on the page
};

// The notification pop-up's state. Each guarded part is locked on its own and briefly; only
// popup_action takes the height while holding the items, never the other way round.
struct PopupState {
    Guarded<PopupPrefs> prefs;
    Guarded<std::vector<PopupItem>> items;  // oldest first
    Guarded<double> requested_height{POPUP_START_HEIGHT};
    std::atomic<std::uint64_t> next_id{1};
    // Set once the page has asked for the queue; the page stays loaded from then on.
    std::atomic<bool> page_ready{false};
};

}  // namespace zm::popup
