#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.hpp"
#include "presence/activity.hpp"

namespace zm::presence {

inline constexpr std::size_t REPORT_SITE_MAX = 48;
inline constexpr std::size_t REPORT_TEXT_MAX = 64;

// What the browser extension posts about the media of its active tab. Every key may be absent
// (null counts as absent); unknown keys are ignored.
struct BrowserMediaIn {
    std::optional<std::string> site;
    std::optional<std::string> kind;
    std::optional<std::string> title;
    std::optional<std::string> artist;
    std::optional<std::string> app_id;
    std::optional<std::string> icon;
    std::optional<bool> playing;
    std::optional<bool> clear;
};

// The body read strictly: a JSON object, no key twice, every known key of its own type.
std::expected<BrowserMediaIn, std::string> read_browser_media_in(std::string_view body);

// The report to keep for what was posted; none when the stored one is to be removed (the media
// stopped, or there is nothing worth showing).
std::optional<BrowserMediaReport> browser_report_from(const BrowserMediaIn& in,
                                                      platform::Clock::MonotonicTime now);

}  // namespace zm::presence
