#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "platform/clock.hpp"

namespace zm::presence {

// What presence shares, or would share: an app, a game or a media source, with the media
// playing beside an app as its secondary.
struct PresenceActivity {
    std::string kind;
    std::string name;
    std::string detail;
    std::string app_id;
    std::optional<std::string> icon;  // a picture's data URL
    // Never changed once made, so sharing it between copies is as good as copying it.
    std::shared_ptr<const PresenceActivity> secondary;

    bool operator==(const PresenceActivity& other) const;
};

// One row of the settings page's list of what is running.
struct DetectedApp {
    std::string exe;  // the comparable exe name, or a media source's appId
    std::string name;
    std::string kind;
    std::optional<std::string> icon;
    std::string detail;
    bool in_catalog = false;
    bool shared = false;
    bool allowed = false;
    bool hidden = false;
    bool is_foreground = false;
    bool is_media = false;
};

// A program the user had in front recently.
struct RecentAppHint {
    std::string exe;
    std::string label;
    std::string kind;
};

// The newest media report of the browser extension, cleaned.
struct BrowserMediaReport {
    std::string site;
    std::string kind;
    std::string title;
    std::string artist;
    std::string app_id;
    std::optional<std::string> icon;
    platform::Clock::MonotonicTime received_at;
};

// Keys in declared order; absent pictures and secondaries leave their keys out.
OrderedJson to_json(const PresenceActivity& activity);
OrderedJson to_json(const DetectedApp& app);
OrderedJson to_json(const RecentAppHint& hint);

}  // namespace zm::presence
