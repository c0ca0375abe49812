#include "presence/media.hpp"

#include <algorithm>
#include <set>

#include "base/url.hpp"
#include "base/utf8.hpp"
#include "presence/await_operation.hpp"
#include "presence/catalogs.hpp"
#include "presence/classify.hpp"
#include "presence/pictures.hpp"
#include "presence/snapshot.hpp"
#include "presence/text.hpp"

namespace zm::presence {
namespace {

constexpr std::string_view DETAIL_SEPARATOR = " \u2014 ";
constexpr std::string_view OWN_SESSION_MARK = "zolmar";

struct MediaName {
    std::string_view name;
    std::string_view app_id;
};

struct NamedBy {
    std::initializer_list<std::string_view> needles;
    MediaName media;
};

const NamedBy KNOWN_PLAYERS[] = {
    {{"spotify"}, {"Spotify", "spotify.exe"}},
    {{"applemusic", "itunes"}, {"Apple Music", "applemusic.exe"}},
    {{"tidal"}, {"Tidal", "tidal.exe"}},
    {{"vlc"}, {"VLC", "vlc.exe"}},
    {{"foobar"}, {"foobar2000", "foobar2000.exe"}},
    {{"musicbee"}, {"MusicBee", "musicbee.exe"}},
    {{"zune", "mediaplayer"}, {"Media Player", "mediaplayer.exe"}},
};

const NamedBy BROWSERS_BY_ID[] = {
    {{"msedge", "edge"}, {"Edge", "msedge.exe"}},
    {{"firefox", "308046b0af4a39cb"}, {"Firefox", "firefox.exe"}},
    {{"brave"}, {"Brave", "brave.exe"}},
    {{"opera"}, {"Opera", "opera.exe"}},
    {{"vivaldi"}, {"Vivaldi", "vivaldi.exe"}},
};
constexpr MediaName OTHER_BROWSER = {"Chrome", "chrome.exe"};

// Sites told apart by the browser's window titles; the first that matches names the session.
const NamedBy SITES_BY_TITLE[] = {
    {{"youtube music"}, {"YouTube Music", "youtube-music"}},
    {{"youtube"}, {"YouTube", "youtube"}},
    {{"twitch"}, {"Twitch", "twitch"}},
    {{"soundcloud"}, {"SoundCloud", "soundcloud"}},
    {{"spotify"}, {"Spotify Web", "spotify-web"}},
};
constexpr std::string_view YOUTUBE_ID = "youtube";
constexpr std::string_view YOUTUBE_TITLE_ENDINGS[] = {" - YouTube", " - youtube"};

bool contains(std::string_view text, std::string_view needle) {
    return text.find(needle) != std::string_view::npos;
}

std::optional<MediaName> first_named(std::span<const NamedBy> table, std::string_view lower_id) {
    for (const auto& row : table)
        if (std::ranges::any_of(row.needles, [&](std::string_view n) { return contains(lower_id, n); }))
            return row.media;
    return std::nullopt;
}

bool any_title_contains(std::span<const std::string> titles, std::string_view needle) {
    return std::ranges::any_of(titles, [&](const std::string& title) { return contains(title, needle); });
}

// "Song — Band"; one of the two when the other is missing or repeats it.
std::string media_detail(const std::string& title, const std::string& artist) {
    if (title.empty()) return artist;
    if (artist.empty()) return title;
    if (ascii_lower(title) == ascii_lower(artist)) return title;
    return clean_text(title + std::string(DETAIL_SEPARATOR) + artist, IDENTIFIER_MAX);
}

std::string_view without_suffix(std::string_view text, std::string_view suffix) {
    if (text.ends_with(suffix)) text.remove_suffix(suffix.size());
    return text;
}

struct SessionName {
    std::string name;
    std::string app_id;
    std::string title;  // the title the detail is made of
};

std::optional<SessionName> name_session(std::string_view id, const std::string& lower_id,
                                        const std::string& title,
                                        std::span<const std::string> browser_titles) {
    if (const auto player = first_named(KNOWN_PLAYERS, lower_id))
        return SessionName{std::string(player->name), std::string(player->app_id), title};
    if (is_browser_app_id(lower_id)) {
        const MediaName browser = first_named(BROWSERS_BY_ID, lower_id).value_or(OTHER_BROWSER);
        for (const auto& site : SITES_BY_TITLE) {
            const bool youtube = site.media.app_id == YOUTUBE_ID;
            const bool shown = std::ranges::any_of(
                site.needles, [&](std::string_view n) { return any_title_contains(browser_titles, n); });
            if (!shown && !(youtube && ascii_lower(title).ends_with(YOUTUBE_TITLE_ENDINGS[1]))) continue;
            std::string detail_title = title;
            if (youtube) {
                for (const auto ending : YOUTUBE_TITLE_ENDINGS) {
                    if (!title.ends_with(ending)) continue;
                    detail_title = std::string(without_suffix(title, ending));
                    break;
                }
            }
            return SessionName{std::string(site.media.name), std::string(site.media.app_id), detail_title};
        }
        return SessionName{std::string(browser.name), std::string(browser.app_id), title};
    }
    // A packaged app's identifier reads "publisher.package_hash!App".
    std::string exe = normalize_exe(id);
    const std::string_view stem = without_suffix(exe, ".exe");
    const auto bang = stem.rfind('!');
    std::string name = clean_text(bang == std::string_view::npos ? stem : stem.substr(bang + 1), LABEL_MAX);
    if (name.empty()) return std::nullopt;
    return SessionName{std::move(name), std::move(exe), title};
}

}  // namespace

std::vector<std::string> collect_browser_titles(std::span<const ProcessGroup> groups) {
    std::vector<std::string> titles;
    for (const auto& group : groups)
        if (lookup_browser(group.exe)) titles.push_back(ascii_lower(group.title));
    return titles;
}

std::optional<PresenceActivity> browser_media_activity(const std::optional<BrowserMediaReport>& report,
                                                       std::span<const std::string> hidden,
                                                       platform::Clock::MonotonicTime now) {
    if (!report || now - report->received_at > BROWSER_MEDIA_TTL) return std::nullopt;
    std::string site = clean_text(report->site, LABEL_MAX);
    if (site.empty()) return std::nullopt;
    std::string app_id = clean_label(report->app_id.empty() ? to_lower_full(site) : report->app_id);
    if (exe_in_list(hidden, app_id) || exe_in_list(hidden, site)) return std::nullopt;
    std::string kind = report->kind == "watch" || report->kind == "media" ? report->kind : "music";
    return PresenceActivity{
        .kind = std::move(kind),
        .name = std::move(site),
        .detail = media_detail(clean_text(report->title, IDENTIFIER_MAX),
                               clean_text(report->artist, IDENTIFIER_MAX)),
        .app_id = std::move(app_id),
        .icon = validate_data_url_image(report->icon),
        .secondary = nullptr,
    };
}

std::optional<PresenceActivity> media_session_activity(const MediaSessionEntry& entry,
                                                       std::span<const std::string> browser_titles,
                                                       std::span<const std::string> hidden) {
    const std::string id(utf8::trim(entry.app_id));
    if (id.empty()) return std::nullopt;
    const std::string lower_id = ascii_lower(id);
    if (contains(lower_id, OWN_SESSION_MARK)) return std::nullopt;
    const std::string title = clean_text(entry.title, IDENTIFIER_MAX);
    const std::string artist = clean_text(entry.artist, IDENTIFIER_MAX);
    if (title.empty() && artist.empty()) return std::nullopt;
    const auto named = name_session(id, lower_id, title, browser_titles);
    if (!named) return std::nullopt;
    if (exe_in_list(hidden, named->app_id) || exe_in_list(hidden, named->name) || exe_in_list(hidden, id))
        return std::nullopt;
    return PresenceActivity{
        .kind = "media",
        .name = clean_text(named->name, LABEL_MAX),
        .detail = media_detail(named->title, artist),
        .app_id = clean_label(named->app_id),
        .icon = validate_data_url_image(entry.thumbnail),
        .secondary = nullptr,
    };
}

std::vector<MediaSessionEntry> collect_media_sessions(platform::MediaSessions& service,
                                                      BoundedCache<Picture>& thumbnails) {
    const auto request = service.request();
    if (!request) return {};
    const auto list = await_operation(*request);
    if (!list) return {};
    std::vector<std::shared_ptr<platform::MediaSession>> candidates;
    if (list->current) candidates.push_back(list->current);
    candidates.insert(candidates.end(), list->all.begin(), list->all.end());

    std::vector<MediaSessionEntry> entries;
    std::set<std::string> seen;
    for (const auto& session : candidates) {
        if (!session || !session->playing()) continue;
        std::string id = session->app_id();
        const std::string lower_id = ascii_lower(id);
        if (contains(lower_id, OWN_SESSION_MARK)) continue;
        const auto operation = session->properties();
        const auto properties = operation ? await_operation(*operation) : std::nullopt;
        if (!properties) continue;
        const std::string_view title = utf8::trim(properties->title);
        const std::string_view artist = utf8::trim(properties->artist);
        if (title.empty() && artist.empty()) continue;
        std::string key = lower_id + "|" + std::string(title) + "|" + std::string(artist);
        if (!seen.insert(key).second) continue;
        auto thumbnail = media_thumbnail_data_url(key, thumbnails, [&session]() -> std::optional<RgbaImage> {
            auto art = session->artwork();
            if (!art) return std::nullopt;
            return RgbaImage{art->width, art->height, std::move(art->rgba)};
        });
        entries.push_back({std::move(id), properties->title, properties->artist, std::move(thumbnail)});
    }
    return entries;
}

}  // namespace zm::presence
