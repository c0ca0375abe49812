#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "popup/popup_state.hpp"

namespace zm {
class App;
}
namespace zm::desktop {
class CommandRegistry;
}

namespace zm::popup {

// What `set_popup_prefs` is given: each field may be left out.
struct PopupPrefsIn {
    std::optional<std::string> desktop_style;
    std::optional<std::string> corner;
    std::optional<bool> reduced;
};
std::expected<PopupPrefsIn, std::string> read_popup_prefs_in(const Json& value);

// The pop-up page's commands serve the window "popup-note" only, set_popup_prefs the window
// "main" only; any other window gets "forbidden" and changes nothing.
std::expected<OrderedJson, std::string> popup_ready(App& app, std::string_view window);
// A click on a card ("open") or on one of its buttons ("button"); the card leaves the queue
// either way. "bad_action" for a button the card does not have.
std::expected<void, std::string> popup_action(App& app, std::string_view window, const std::string& id,
                                              const std::string& kind,
                                              const std::optional<std::string>& action);
std::expected<void, std::string> popup_dismiss(App& app, std::string_view window, const std::string& id);
std::expected<void, std::string> popup_resize(App& app, std::string_view window, double height);
std::expected<void, std::string> popup_hide(App& app, std::string_view window);
std::expected<PopupPrefs, std::string> set_popup_prefs(App& app, std::string_view window,
                                                       const PopupPrefsIn& prefs,
                                                       std::optional<bool> reduced);

// Connects notify, clear_notes, set_popup_prefs and the five pop-up page commands.
void connect_popup_commands(desktop::CommandRegistry& registry);

}  // namespace zm::popup
