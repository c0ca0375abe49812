#include "presence/media.hpp"

#include <gtest/gtest.h>

#include "presence/await_operation.hpp"
#include "sim/sim_presence.hpp"

namespace zm::presence {
namespace {

using Clock = platform::Clock;

std::string shown(const std::optional<PresenceActivity>& activity) {
    return activity ? dump(to_json(*activity)) : "none";
}

TEST(BrowserMediaActivity, NamesTheReportAfterItsSite) {
    struct Case {
        const char* site;
        const char* app_id;
        const char* kind;
        const char* title;
        const char* artist;
        std::vector<std::string> hidden;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"YouTube",
         "",
         "watch",
         "Song",
         "Band",
         {},
         R"({"kind":"watch","name":"YouTube","detail":"Song — Band","appId":"youtube"})"},
        {"SoundCloud",
         "",
         "Music",
         "Song",
         "SONG",
         {},
         R"({"kind":"music","name":"SoundCloud","detail":"Song","appId":"soundcloud"})"},
        {"Twitch",
         "twitch-tv",
         "media",
         "",
         "Streamer",
         {},
         R"({"kind":"media","name":"Twitch","detail":"Streamer","appId":"twitch-tv"})"},
        {" \t ", "", "watch", "Song", "Band", {}, "none"},
        {"YouTube", "", "watch", "Song", "Band", {"youtube"}, "none"},
        {"YouTube", "yt", "watch", "Song", "Band", {"yt"}, "none"},
    };
    const Clock::MonotonicTime now{};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.site);
        const BrowserMediaReport report{c.site, c.kind, c.title, c.artist, c.app_id, std::nullopt, now};
        EXPECT_EQ(shown(browser_media_activity(report, c.hidden, now)), c.expected);
    }
}

TEST(MediaSessionActivity, NamesPlayersBrowsersSitesAndPackagedApps) {
    struct Case {
        const char* app_id;
        const char* title;
        const char* artist;
        std::vector<std::string> browser_titles;
        std::string expected;  // name|appId|detail, or none
    };
    const std::vector<Case> cases = {
        {"Spotify.exe", "Song", "Band", {}, "Spotify|spotify.exe|Song — Band"},
        {"Microsoft.ZuneMusic_8wekyb3d8bbwe!Microsoft.ZuneMusic",
         "Song",
         "",
         {},
         "Media Player|mediaplayer.exe|Song"},
        {"Chrome", "Song", "Band", {"song - youtube music"}, "YouTube Music|youtube-music|Song — Band"},
        {"Chrome", "Clip", "Channel", {"stream - twitch"}, "Twitch|twitch|Clip — Channel"},
        {"Chrome", "Clip - YouTube", "Channel", {}, "YouTube|youtube|Clip — Channel"},
        {"MSEdge", "Clip", "", {"news"}, "Edge|msedge.exe|Clip"},
        // The id a Linux player of the open browser build carries on the session bus.
        {"chromium", "Clip", "Channel", {"stream - twitch"}, "Twitch|twitch|Clip — Channel"},
        {"chromium", "Clip", "", {}, "Chrome|chrome.exe|Clip"},
        {"308046B0AF4A39CB", "Clip", "", {}, "Firefox|firefox.exe|Clip"},
        {"Publisher.Player_abc!PlayerApp", "Song", "", {}, "playerapp|publisher.player_abc!playerapp|Song"},
        {"Publisher.Player_abc!", "Song", "", {}, "none"},
        {"Zolmar.Desktop", "Song", "Band", {}, "none"},
        {"Spotify.exe", "", "  ", {}, "none"},
        {"  ", "Song", "Band", {}, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.app_id);
        const MediaSessionEntry entry{c.app_id, c.title, c.artist, std::nullopt};
        const auto activity = media_session_activity(entry, c.browser_titles, {});
        const std::string got =
            activity ? activity->name + "|" + activity->app_id + "|" + activity->detail : std::string("none");
        EXPECT_EQ(got, c.expected);
        if (activity) {
            EXPECT_EQ(activity->kind, "media");
        }
    }
}

TEST(MediaSessionActivity, HiddenByAppIdNameOrIdentifier) {
    struct Case {
        const char* app_id;
        const char* hidden;  // as the settings hold it: normalised
    };
    for (const Case c : {Case{"Spotify.exe", "spotify"}, Case{"Spotify.exe", "spotify.exe"},
                         Case{"Publisher.Player_abc!PlayerApp", "playerapp"},
                         Case{"Publisher.Player_abc!PlayerApp", "publisher.player_abc!playerapp.exe"}}) {
        SCOPED_TRACE(std::string(c.app_id) + " / " + c.hidden);
        const MediaSessionEntry entry{c.app_id, "Song", "Band", std::nullopt};
        EXPECT_TRUE(media_session_activity(entry, {}, {}));
        EXPECT_FALSE(media_session_activity(entry, {}, std::vector<std::string>{c.hidden}));
    }
}

platform::MediaArtwork red_square() {
    return {8, 8, std::vector<std::uint8_t>(8 * 8 * 4, 255)};
}

TEST(CollectMediaSessions, EachPlayerOnceWithItsArtworkReadOnce) {
    sim::SimMediaSessions sessions;
    sessions.set_players(
        {
            {"Spotify.exe", "Song", "Band", true, red_square()},
            {"spotify.exe", " Song", "Band ", true, red_square()},  // the same session, told twice
            {"vlc.exe", "Film", "", false, std::nullopt},           // paused
            {"zolmar.desktop", "Own", "", true, std::nullopt},
            {"quiet.exe", "", "  ", true, std::nullopt},
            {"vlc.exe", "Other", "", true, std::nullopt},
        },
        0);
    BoundedCache<Picture> thumbnails{THUMBNAIL_CACHE_MAX};
    for (int scan = 0; scan < 2; ++scan) {
        const auto entries = collect_media_sessions(sessions, thumbnails);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].app_id, "Spotify.exe");
        ASSERT_TRUE(entries[0].thumbnail);
        EXPECT_TRUE(entries[0].thumbnail->starts_with("data:image/png;base64,"));
        EXPECT_EQ(entries[1].app_id, "vlc.exe");
        EXPECT_FALSE(entries[1].thumbnail);
    }
    // Spotify's and the second VLC session's: once each, over both scans.
    EXPECT_EQ(sessions.artwork_reads(), 2u);
}

TEST(CollectMediaSessions, AServiceThatNeverAnswersIsGivenUpWithOneCancel) {
    sim::SimMediaSessions sessions;
    sessions.set_players({{"Spotify.exe", "Song", "Band", true, std::nullopt}});
    sessions.set_mode(sim::SimMediaSessions::Mode::never);
    BoundedCache<Picture> thumbnails{THUMBNAIL_CACHE_MAX};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(collect_media_sessions(sessions, thumbnails).empty());
    // One wait, not a second after it: two could not be over before twice the wait, so a slow
    // machine has a whole wait to spare.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2 * MEDIA_WAIT);
    EXPECT_EQ(sessions.cancels(), 1u);
}

TEST(CollectMediaSessions, AnAnswerArrivingFromAnotherThreadIsTaken) {
    sim::SimMediaSessions sessions;
    sessions.set_players({{"Spotify.exe", "Song", "Band", true, std::nullopt}});
    sessions.set_mode(sim::SimMediaSessions::Mode::blocking);
    std::thread answerer([&] {
        ASSERT_TRUE(sessions.wait_for_waiting(1));
        sessions.release();
    });
    BoundedCache<Picture> thumbnails{THUMBNAIL_CACHE_MAX};
    const auto entries = collect_media_sessions(sessions, thumbnails);
    answerer.join();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].title, "Song");
    EXPECT_EQ(sessions.cancels(), 0u);
}

}  // namespace
}  // namespace zm::presence
