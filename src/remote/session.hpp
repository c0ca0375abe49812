#pragma once

#include <cstdint>
#include <memory>

#include "remote/remote_state.hpp"
#include "shell/tray.hpp"

namespace zm {
class App;
}

namespace zm::remote {

// How often the kill chord is polled while a session is active.
inline constexpr auto KILL_CHORD_POLL = std::chrono::milliseconds(25);

// PC Remote is switched on.
bool remote_usable(RemoteState& state);
// PC Remote and its screen access are both switched on.
bool screen_usable(RemoteState& state);
bool screen_usable(App& app);

// Stores the tray item "Stop PC Remote" (replacing an earlier one) and sets its state.
void set_tray_stop_item(App& app, std::shared_ptr<shell::MenuItem> item);
// Enables the stored item while PC Remote is on, a session is active or the LAN server runs.
void refresh_tray_stop_item(App& app);

// Recomputes whether a session is active (the cloud session or a paired LAN client). A rise
// starts one kill-chord watcher; any change retires the running one.
void sync_session_active(App& app);

// Ends every remote activity and releases everything clients hold down; PC Remote's switches
// and stored settings are left as they are.
void stop_all_remote_activity(App& app);

// Switches PC Remote off (all three switches, saved), ends everything and tells the main
// window; with notify also "zm-remote-killed".
void kill_remote_session(App& app, bool notify);

// Dispatches "zm-remote-state" with a fresh snapshot in the main window, when there is one.
void emit_remote_state(App& app);

// Brings the LAN server in line with the switches, then the tray item and the session.
void apply_lan_setting(App& app);

// The watcher's body: polls the kill chord until the session generation moves on.
void watch_kill_chord(const std::shared_ptr<App>& app, std::uint64_t generation);

}  // namespace zm::remote
