#pragma once

#include <chrono>

#include "base/json.hpp"
#include "platform/clock.hpp"
#include "presence/presence_state.hpp"

namespace zm::presence {

// A browser report older than this is no longer playing.
inline constexpr auto BROWSER_MEDIA_TTL = std::chrono::seconds(25);
// The extension counts as connected this long after its last request.
inline constexpr auto BROWSER_CONNECTED_WINDOW = std::chrono::seconds(60);

// The state as the page reads it: settings, shared and previewed activity, detected and recent
// apps, whether the browser extension is in touch, and the bridge's port.
OrderedJson build_presence_snapshot(const PresenceState& state, platform::Clock::MonotonicTime now);

}  // namespace zm::presence
