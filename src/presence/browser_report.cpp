#include "presence/browser_report.hpp"

#include "base/json.hpp"
#include "base/url.hpp"
#include "base/utf8.hpp"
#include "presence/pictures.hpp"
#include "presence/text.hpp"

namespace zm::presence {
namespace {

template <class T>
std::expected<void, std::string> read_key(const Json& object, const char* key, std::optional<T>& out) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return {};
    if constexpr (std::is_same_v<T, bool>) {
        if (!it->is_boolean()) return std::unexpected(std::string("\"") + key + "\" is not a boolean");
        out = it->template get<bool>();
    } else {
        if (!it->is_string()) return std::unexpected(std::string("\"") + key + "\" is not a string");
        out = it->template get<std::string>();
    }
    return {};
}

std::string stored_kind(std::string_view kind) {
    const std::string folded = ascii_lower(utf8::trim(kind));
    return folded == "watch" || folded == "media" ? folded : "music";
}

}  // namespace

std::expected<BrowserMediaIn, std::string> read_browser_media_in(std::string_view body) {
    const auto json = parse_json_strict(body);
    if (!json) return std::unexpected(json.error());
    if (!json->is_object()) return std::unexpected("not an object");
    BrowserMediaIn in;
    for (const auto& read : {
             read_key(*json, "site", in.site),
             read_key(*json, "kind", in.kind),
             read_key(*json, "title", in.title),
             read_key(*json, "artist", in.artist),
             read_key(*json, "appId", in.app_id),
             read_key(*json, "icon", in.icon),
             read_key(*json, "playing", in.playing),
             read_key(*json, "clear", in.clear),
         })
        if (!read) return std::unexpected(read.error());
    return in;
}

std::optional<BrowserMediaReport> browser_report_from(const BrowserMediaIn& in,
                                                      platform::Clock::MonotonicTime now) {
    if (in.clear == true || in.playing == false) return std::nullopt;
    BrowserMediaReport report{
        .site = clean_text(in.site.value_or(""), REPORT_SITE_MAX),
        .kind = stored_kind(in.kind.value_or("")),
        .title = clean_text(in.title.value_or(""), REPORT_TEXT_MAX),
        .artist = clean_text(in.artist.value_or(""), REPORT_TEXT_MAX),
        .app_id = {},
        .icon = validate_data_url_image(in.icon),
        .received_at = now,
    };
    report.app_id = clean_label(in.app_id ? *in.app_id : to_lower_full(report.site));
    if (report.site.empty() || (report.title.empty() && report.artist.empty())) return std::nullopt;
    return report;
}

}  // namespace zm::presence
