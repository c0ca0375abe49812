// The updater's requests: bounded in time and size, https only, a bounded number of redirects.
#include <gtest/gtest.h>

#include "update/updater.hpp"
#include "update_fixture.hpp"

namespace zm::update::testing {
namespace {

using namespace std::chrono_literals;

UpdaterSettings settings_for(const FeedServer& feed) {
    UpdaterSettings settings;
    settings.endpoints = {feed.url("/latest.json")};
    settings.public_key = keys().trusted.public_key_base64();
    settings.current_version = *SemVer::parse("1.10.1");
    settings.target = {.os = "linux", .arch = "x86_64", .installer_kind = "unknown"};
    settings.http.allow_loopback_http = true;
    // A stall shows within a second instead of a minute.
    settings.feed_limits = {.connect = 2s, .low_speed_bytes = 1, .low_speed_time = 1s, .total = 5s};
    settings.package_limits = settings.feed_limits;
    settings.package_max_bytes = 64;
    settings.installer_parent = std::filesystem::temp_directory_path();
    return settings;
}

Json manifest_for(const FeedServer& feed, const std::string& package) {
    return Json{{"version", "1.11.0"},
                {"url", feed.url("/pkg")},
                {"signature", keys().trusted.sign(package, "version:1.11.0")}};
}

TEST(UpdaterTransport, AStalledFeedEndsTheCheckWithAnErrorAndTheNextCheckRuns) {
    FeedServer feed;
    feed.answer("/latest.json", {.status = 204, .stall = true});
    const auto updater = Updater::build(settings_for(feed));
    ASSERT_TRUE(updater);
    const auto stalled = updater->check();
    ASSERT_FALSE(stalled);
    EXPECT_NE(stalled.error().find("Operation too slow"), std::string::npos) << stalled.error();

    feed.answer("/latest.json", {.status = 204});
    const auto next = updater->check();
    ASSERT_TRUE(next) << next.error();
    EXPECT_FALSE(next->has_value());
}

TEST(UpdaterTransport, AStalledDownloadEndsWithAnError) {
    FeedServer feed;
    const std::string package = "#!/bin/sh\n";
    feed.answer("/latest.json", {.body = dump(manifest_for(feed, package))});
    feed.answer("/pkg", {.body = package, .stall = true});
    const auto updater = Updater::build(settings_for(feed));
    const auto offer = updater->check();
    ASSERT_TRUE(offer && *offer);
    EXPECT_FALSE(updater->download(**offer));
}

TEST(UpdaterTransport, OversizedAnswersAreRefusedBeforeTheyAreRead) {
    FeedServer feed;
    const std::string big(65, '#');
    feed.answer("/latest.json", {.body = dump(manifest_for(feed, big))});
    feed.answer("/pkg", {.body = big});
    const auto updater = Updater::build(settings_for(feed));
    const auto offer = updater->check();
    ASSERT_TRUE(offer && *offer);
    EXPECT_EQ(updater->download(**offer).error(), "the response is larger than the limit of 64 bytes");
    // Without Content-Length the cap holds while reading.
    feed.answer("/pkg", {.body = big, .announce_length = false});
    EXPECT_EQ(updater->download(**offer).error(), "the response is larger than the limit of 64 bytes");

    feed.answer("/latest.json", {.body = std::string(MANIFEST_MAX_BYTES + 1, ' ')});
    EXPECT_EQ(updater->check().error(), "the response is larger than the limit of 1048576 bytes");
}

TEST(UpdaterTransport, RedirectsAreFollowedOnlyToAllowedPlacesAndOnlyTenTimes) {
    FeedServer feed;
    const auto redirect = [&](const std::string& to) {
        return FeedServer::Answer{.status = 302, .headers = {{"Location", to}}};
    };
    feed.answer("/latest.json", redirect(feed.url("/r/1")));
    for (int i = 1; i < 10; ++i)
        feed.answer("/r/" + std::to_string(i), redirect(feed.url("/r/" + std::to_string(i + 1))));
    feed.answer("/r/10", {.status = 204});
    auto settings = settings_for(feed);
    {
        const auto updater = Updater::build(settings);
        const auto ten = updater->check();
        ASSERT_TRUE(ten) << ten.error();
        EXPECT_FALSE(ten->has_value());
    }
    feed.answer("/r/10", redirect(feed.url("/r/11")));
    feed.answer("/r/11", {.status = 204});
    EXPECT_EQ(Updater::build(settings)->check().error(), "Maximum (10) redirects followed");

    // Plain http leaves loopback never, and a normal build never uses it at all.
    feed.answer("/latest.json", redirect("http://example.com/latest.json"));
    EXPECT_EQ(Updater::build(settings)->check().error(),
              "refused to request \"http://example.com/latest.json\": only https is allowed");
    settings.http.allow_loopback_http = false;
    EXPECT_EQ(Updater::build(settings)->check().error(),
              "refused to request \"" + feed.url("/latest.json") + "\": only https is allowed");
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "https://", "data:text/plain,x"})
        EXPECT_FALSE(check_url_allowed(url, settings.http)) << url;
    // Where plain http is allowed, only to a loopback address, never to a name that looks like one.
    settings.http.allow_loopback_http = true;
    for (const char* url : {"http://127.example.com/x", "http://127.0.0.1.example.com/x", "http://10.0.0.1/x",
                            "http://localhost/x"})
        EXPECT_FALSE(check_url_allowed(url, settings.http)) << url;
    for (const char* url : {"http://127.0.0.1:8080/x", "http://127.1.2.3/x", "http://[::1]/x"})
        EXPECT_TRUE(check_url_allowed(url, settings.http)) << url;
    EXPECT_TRUE(check_url_allowed("https://zolmar.app/desktop/latest.json", settings.http));
}

TEST(UpdaterTransport, AnUnreachableFeedFailsWithTheClientsText) {
    FeedServer feed;
    auto settings = settings_for(feed);
    settings.endpoints = {"http://127.0.0.1:1/latest.json"};
    const auto result = Updater::build(settings)->check();
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("127.0.0.1"), std::string::npos) << result.error();
    settings.endpoints.clear();
    EXPECT_EQ(Updater::build(settings).error(), "Updater does not have any endpoints set.");
}

}  // namespace
}  // namespace zm::update::testing
