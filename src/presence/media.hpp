#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/media_sessions.hpp"
#include "presence/activity.hpp"
#include "presence/desktop_groups.hpp"
#include "presence/presence_state.hpp"

namespace zm::presence {

// One playing system media session as the scan saw it; title and artist as reported.
struct MediaSessionEntry {
    std::string app_id;
    std::string title;
    std::string artist;
    std::optional<std::string> thumbnail;
};

// The lower-cased titles of the browser windows, in group order: what the browser is showing
// names the site a browser's media session belongs to.
std::vector<std::string> collect_browser_titles(std::span<const ProcessGroup> groups);

// The browser extension's report as an activity; none when it is stale, has no site or names a
// hidden app.
std::optional<PresenceActivity> browser_media_activity(const std::optional<BrowserMediaReport>& report,
                                                       std::span<const std::string> hidden,
                                                       platform::Clock::MonotonicTime now);

// A system media session as an activity named after its player or the site its browser shows;
// none for this program's own sessions, sessions without title and artist, and hidden apps.
std::optional<PresenceActivity> media_session_activity(const MediaSessionEntry& entry,
                                                       std::span<const std::string> browser_titles,
                                                       std::span<const std::string> hidden);

// The playing sessions, the current one first, each player, title and artist once. Every wait
// on the service is bounded; whatever fails is left out.
std::vector<MediaSessionEntry> collect_media_sessions(platform::MediaSessions& service,
                                                      BoundedCache<Picture>& thumbnails);

}  // namespace zm::presence
