#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/guarded.hpp"
#include "platform/clock.hpp"
#include "presence/activity.hpp"
#include "presence/bounded_cache.hpp"
#include "presence/bridge.hpp"
#include "presence/settings.hpp"

namespace zm::presence {

inline constexpr std::size_t PRODUCT_NAME_CACHE_MAX = 128;
inline constexpr std::size_t ICON_CACHE_MAX = 128;
inline constexpr std::size_t THUMBNAIL_CACHE_MAX = 64;

// A picture as a data URL, or the remembered lack of one.
using Picture = std::optional<std::string>;

// Presence detection's state, one per process. Each member guards itself; none is held while
// another is taken, except by the snapshot, which takes settings, current, preview, detected
// and recent apps together in that order.
struct PresenceState {
    std::atomic<bool> stopping{false};
    std::atomic<std::uint16_t> bridge_port{0};  // 0 while the bridge is not bound
    // The port the bridge tries first; tests choose their own so that they never meet the
    // user's running program.
    std::atomic<std::uint16_t> bridge_wanted_port{BRIDGE_DEFAULT_PORT};
    Guarded<BridgeTimes> bridge_times;  // read once, as the bridge starts
    std::atomic<bool> worker_running{false};
    std::atomic<bool> bridge_running{false};

    // Always the normalised form; disabled with empty lists until "presence.json" is read.
    Guarded<PresenceConfig> config;
    // Serialises writes of "presence.json", each of which writes the newest settings.
    std::mutex save_mutex;

    // Held across deciding, storing and announcing what is shared, and while sharing is switched
    // off, so that nothing is shared after the user said stop and the page hears the changes in
    // the order they were stored. Taken before `current`, never inside another member's lock.
    std::mutex share_mutex;
    GuardedSlot<PresenceActivity> current;  // last shared with the page
    GuardedSlot<PresenceActivity> preview;  // what the last scan would share
    Guarded<std::vector<DetectedApp>> detected_apps;
    Guarded<std::deque<RecentAppHint>> recent_apps;  // newest first
    GuardedSlot<BrowserMediaReport> browser_report;
    GuardedSlot<platform::Clock::MonotonicTime> last_bridge_contact;

    // Keyed by the ASCII lower-cased image path; an empty name records that there is none.
    BoundedCache<std::string> product_names{PRODUCT_NAME_CACHE_MAX};
    // Keyed by the ASCII lower-cased image path.
    BoundedCache<Picture> icons{ICON_CACHE_MAX};
    // Keyed by a media session's identity.
    BoundedCache<Picture> thumbnails{THUMBNAIL_CACHE_MAX};

    // Refreshes asked for by browser reports: one runs, one more may wait, the rest fold into it.
    struct RefreshQueue {
        bool running = false;
        bool pending = false;
    };
    Guarded<RefreshQueue> refreshes;

    static std::shared_ptr<PresenceState> create() { return std::make_shared<PresenceState>(); }
};

}  // namespace zm::presence
