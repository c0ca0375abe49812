#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "popup/popup_state.hpp"

namespace zm {
class App;
}

namespace zm::popup {

inline constexpr std::string_view POPUP_PREFS_FILE = "popup-prefs.json";

// The trimmed value when it is exactly "animated" or "native"; otherwise "native" only when the
// fallback is "native".
std::string normalize_desktop_style(std::optional<std::string_view> value, std::string_view fallback);
// The trimmed value when it is one of the four corners; otherwise the fallback when that is one,
// else "bottom-right".
std::string normalize_corner(std::optional<std::string_view> value, std::string_view fallback);

// {"desktopStyle":...,"corner":...,"reduced":...}, in that order.
OrderedJson prefs_json(const PopupPrefs& prefs);

// The file's text: missing keys take their defaults, unknown keys are ignored, and a repeated
// key or a value of the wrong type makes the whole file unreadable. Values are normalised.
std::expected<PopupPrefs, std::string> parse_popup_prefs(std::string_view text);

// "popup-prefs.json" in the data folder; none when that folder does not resolve.
std::optional<std::filesystem::path> popup_prefs_path(const App& app);

// Replaces the preferences from the file once at start; a missing or bad file keeps the defaults.
void load_popup_prefs(App& app);
// Writes the preferences whole, creating the folder when missing; failures are ignored.
void save_popup_prefs(const App& app, const PopupPrefs& prefs);
PopupPrefs current_popup_prefs(const App& app);

}  // namespace zm::popup
