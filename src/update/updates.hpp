#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "shell/app.hpp"
#include "update/updater.hpp"

namespace zm::desktop {
class CommandRegistry;
}

namespace zm::update {

inline constexpr std::chrono::seconds FIRST_CHECK_DELAY{60};
// Counted from the end of the previous pass.
inline constexpr std::chrono::seconds CHECK_PERIOD{21'600};

// The updater's settings: the application's (feed, key, install mode, version) with what the
// surroundings replace, this build's platform, and the program's own arguments.
UpdaterSettings updater_settings(const App& app);

// Starts the background task: the first pass a minute from now, then one pass six hours after
// each pass ends, until the runtime stops.
void start_update_check_loop(App& app);

// One pass: installs a waiting update if the main window is hidden, or else looks at the feed
// and downloads a newer release. Every failure ends it quietly.
void update_check_round(App& app);

// Installs the waiting update unless the main window is visible (minimized counts as visible).
void install_update_if_hidden(App& app);

// Takes the waiting update and installs it; on success the process is on its way out. Answers
// the failure's text otherwise; an empty slot is no failure. `hidden` leaves the "updated-hidden"
// marker so the new release starts in the tray.
std::expected<void, std::string> install_update_and_restart(App& app, bool hidden);

// The page's "update now": installs a waiting update, or checks, downloads and installs in one
// go. A second call while one runs does nothing; "no update" when the feed has nothing newer.
std::expected<void, std::string> update_now(App& app);

// After the main window was closed to the tray: a waiting update is installed a few seconds
// later if the window is still hidden then.
void install_after_close(App& app);

// Connects the page's "update now".
void connect_update_commands(desktop::CommandRegistry& registry);

// Waits on the application's clock; false when the program is stopping.
bool wait_until(App& app, platform::Clock::MonotonicTime deadline);

}  // namespace zm::update
