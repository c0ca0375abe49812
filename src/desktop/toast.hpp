#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/note.hpp"
#include "shell/app.hpp"
#include "shell/notifier.hpp"

namespace zm::desktop {

// Every tagged toast carries this group; clearing toasts addresses them by it.
inline constexpr std::string_view TOAST_GROUP = "zolmar";
// The toast icon in the local data folder.
inline constexpr std::string_view TOAST_ICON_FILE = "notify-icon.png";
// 256 x 256 RGBA PNG (generated from icons/128x128@2x.png).
extern const std::span<const std::uint8_t> TOAST_ICON_PNG;

// The toast of a note: its document, and the same content as plain fields for notification
// servers that do not read the document.
shell::Toast make_toast(const Note& note);

// Shows the note as a toast; the error is the notifier's text.
std::expected<void, std::string> show_toast(App& app, const Note& note);

// Removes delivered toasts of the group "zolmar" whose tag is exactly one of the tags.
std::expected<void, std::string> remove_toasts(App& app, const std::vector<std::string>& tags);

// Puts the toast icon in the local data folder once (an existing file is left alone); every
// failure is ignored. The display name and icon that toasts show are the notifier's own: on
// this desktop they travel with each notification rather than in a registry.
void register_toast_app_id(App& app);

}  // namespace zm::desktop
