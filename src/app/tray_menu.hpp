#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "shell/tray.hpp"

namespace zm::app {

// The tray icon "zolmar" with its menu: "Open Zolmar", "Stop PC Remote", a separator, the
// "Start at login" check item, a separator, "Quit Zolmar". A failure to create an entry, the
// menu or the icon is the error.
std::expected<void, std::string> build_tray(App& app);

// A menu selection by entry id; `autostart` is the check item whose mark follows the real state.
void on_tray_menu_event(shell::MenuItem& autostart, App& app, std::string_view id);

// A left click, on release, brings the main window to front; the menu opens on the secondary
// click through the shell.
void on_tray_icon_event(App& app, const shell::TrayIconEvent& event);

}  // namespace zm::app
