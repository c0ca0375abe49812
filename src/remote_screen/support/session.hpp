#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "remote_screen/records.hpp"
#include "remote_screen/screen_input.hpp"
#include "remote_screen/support/support_state.hpp"

namespace zm {
class App;
}

namespace zm::remote_screen::support {

// The helper's name as the HUD shows it: control and format characters (utf8::is_control,
// utf8::is_format: among them bidirectional overrides and isolates, zero-width characters, tags)
// removed, at most 48 characters, "Friend" when nothing is left. White space is kept.
std::string clean_helper_name(std::string_view name);

// The session as the HUD and the main window see it.
remote_screen::HudState snapshot_hud_state(App& app);
// The HUD's page function called with the state, built from the JSON writer's text only.
std::string hud_state_script(const remote_screen::HudState& state);
// Sends the state to the HUD page and, as "zm-support-hud-state", to the main window. Never
// called with the session lock held.
void push_hud_state(App& app);

// A helper's point, as fractions of the session's selected monitor (the first one when the index
// is past the list); nothing when the session has no monitor.
std::optional<remote_screen::MappedPoint> map_helper_point(App& app, const SupportSession& session, double fx,
                                                           double fy);

// Lets go of every key and button the helper holds; called with the session lock held.
void release_support_input(App& app, SupportSession& session);

// Clears the flags, retires the watchdog, drops the support capture and releases the helper's
// input; the HUD window is left alone.
void clear_support_session(App& app);
// Ends the session: everything of `clear_support_session`, the HUD window destroyed, the main
// window's background state rechecked; with notify, "zm-support-killed" in the main window.
// Starts and ends run on the loop thread, one at a time.
void end_support_session(App& app, bool notify);

// Starts a session for the helper (ending any other silently), opens the HUD on the primary
// monitor and starts the watchdog. Fails, with the session ended, when either cannot be done.
std::expected<remote_screen::HudState, std::string> start_support_session(App& app,
                                                                          std::string_view helper_name);

// The HUD's buttons: "arm", "pause", "toggle_clip", "stop"; anything else is "bad_action".
std::expected<remote_screen::HudState, std::string> apply_hud_action(App& app, std::string_view action);

// The monitor the helper's points refer to: "no_session", or "bad_monitor" for an index past
// the session's list.
std::expected<remote_screen::HudState, std::string> select_support_monitor(App& app, std::uint64_t index);

// One round of the watchdog: false once it must end (the session ended or was replaced, or the
// kill chord ended it). Ends a local pause whose time has passed. Whatever it ends is its own
// session's: a session started during the round is left alone.
bool support_watchdog_round(App& app, std::uint64_t generation);

}  // namespace zm::remote_screen::support
