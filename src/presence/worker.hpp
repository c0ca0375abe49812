#pragma once

#include <chrono>
#include <optional>

#include "presence/activity.hpp"

namespace zm {
class App;
}

namespace zm::presence {

inline constexpr std::chrono::nanoseconds PRESENCE_TICK_INTERVAL = std::chrono::milliseconds(1800);
// How long quit waits to reach the bridge's port.
inline constexpr std::chrono::milliseconds BRIDGE_WAKE_TIMEOUT{50};

// Starts the worker when sharing is on, presence has not stopped and no worker runs yet.
void start_presence_worker(App& app);

// One step of the worker: a sharing scan, or with sharing off the shared activity withdrawn.
void presence_tick(App& app);

// After each accepted browser report while sharing is on: one tick soon. Requests fold into one
// running and at most one waiting, so a flood of reports never starts a thread each.
void request_presence_refresh(App& app);

// Makes the candidate the shared activity and tells the main window when it changed; nothing
// when sharing was switched off or presence stopped meanwhile.
void share_presence_activity(App& app, const std::optional<PresenceActivity>& candidate);

// Stops sharing what is shared, telling the main window once with null.
void withdraw_presence_activity(App& app);

// The event the main window hears: "zm-desktop-presence" with the activity, or null.
void emit_presence_activity(App& app, const std::optional<PresenceActivity>& activity);

// At quit: stops every presence thread, forgets the shared activity without an event and wakes
// the bridge's accept loop with one loopback connection so that it can close its port.
void stop_presence(App& app);

}  // namespace zm::presence
