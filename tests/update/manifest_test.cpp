#include "update/manifest.hpp"

#include <gtest/gtest.h>

#include "update/updater.hpp"

namespace zm::update {
namespace {

SemVer v(const char* text) {
    return *SemVer::parse(text);
}

TEST(Manifest, VersionsCompareBySemanticOrderWithBuildMetadataLast) {
    struct Case {
        const char* a;
        const char* b;
        int order;  // sign of a <=> b
    };
    const Case cases[] = {
        {"1.11.0", "1.10.1", 1},
        {"1.10.1", "1.10.1", 0},
        {"1.9.9", "1.10.1", -1},
        {"1.11.0-beta", "1.10.1", 1},
        {"1.10.1-beta", "1.10.1", -1},
        {"1.10.1-beta.2", "1.10.1-beta.11", -1},
        {"1.10.1-alpha", "1.10.1-beta", -1},
        {"1.10.1+b2", "1.10.1", 1},
        {"1.10.1+b10", "1.10.1+b9", -1},
        {"1.10.1+2", "1.10.1+10", -1},
        {"10.0.0", "9.99.99", 1},
    };
    for (const auto& c : cases) {
        const auto order = compare_versions(v(c.a), v(c.b));
        EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, c.order) << c.a << " vs " << c.b;
    }
}

TEST(Manifest, ReadsTheFieldsItNeedsAndRefusesWhatItCannotUse) {
    const Json entry = {{"url", "https://x/p"}, {"signature", "c2ln"}};
    struct Case {
        const char* name;
        Json value;
        std::string error;  // empty: read
    };
    const std::vector<Case> cases{
        {"top-level pair", {{"version", "v1.11.0"}, {"url", "https://x/p"}, {"signature", "c2ln"}}, ""},
        {"platforms only", {{"version", "1.11.0"}, {"platforms", {{"linux-x86_64", entry}}}}, ""},
        {"platforms win over the pair",
         {{"version", "1.11.0"}, {"url", 5}, {"platforms", Json::object()}},
         ""},
        {"pub_date with offset",
         {{"version", "1.11.0"}, {"pub_date", "2026-02-28T23:59:60.5+01:00"}, {"platforms", Json::object()}},
         ""},
        {"pub_date not a date",
         {{"version", "1.11.0"}, {"pub_date", "2026-02-30T00:00:00Z"}},
         "invalid value for `pub_date`: "},
        {"pub_date without zone",
         {{"version", "1.11.0"}, {"pub_date", "2026-02-01T00:00:00"}},
         "invalid value for `pub_date`: "},
        {"no version", {{"url", "https://x/p"}, {"signature", "c2ln"}}, "missing field `version`"},
        {"version not semantic", {{"version", "1.11"}}, "invalid value for `version`"},
        {"no url",
         {{"version", "1.11.0"}, {"signature", "c2ln"}},
         "the `url` field was not set on the updater response"},
        {"no signature",
         {{"version", "1.11.0"}, {"url", "https://x/p"}},
         "the `signature` field was not set on the updater response"},
        {"entry without signature",
         {{"version", "1.11.0"}, {"platforms", {{"linux-x86_64", {{"url", "u"}}}}}},
         "the platform `linux-x86_64` has no `signature` text"},
        {"not an object", Json::array(), "the release JSON is not an object"},
    };
    for (const auto& c : cases) {
        const auto manifest = read_release_manifest(c.value);
        if (c.error.empty()) {
            EXPECT_TRUE(manifest) << c.name << ": " << manifest.error();
        } else {
            ASSERT_FALSE(manifest) << c.name;
            EXPECT_TRUE(manifest.error().starts_with(c.error)) << c.name << ": " << manifest.error();
        }
    }
    EXPECT_EQ(read_release_manifest({{"version", "vv1.11.0"}, {"platforms", Json::object()}})->version,
              v("1.11.0"));
}

TEST(Manifest, ThePlatformEntryComesFromTheFirstCandidateServed) {
    const TargetPlatform windows{.os = "windows", .arch = "x86_64", .installer_kind = "nsis"};
    const TargetPlatform linux{.os = "linux", .arch = "x86_64", .installer_kind = "unknown"};
    EXPECT_EQ(candidate_keys(windows), (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
    EXPECT_EQ(candidate_keys(linux), (std::vector<std::string>{"linux-x86_64"}));

    const auto manifest = [](Json platforms) {
        return *read_release_manifest({{"version", "1.11.0"}, {"platforms", platforms}});
    };
    const Json a = {{"url", "a"}, {"signature", "s"}};
    const Json b = {{"url", "b"}, {"signature", "s"}};
    EXPECT_EQ(select_platform(manifest({{"windows-x86_64", a}, {"windows-x86_64-nsis", b}}),
                              candidate_keys(windows))
                  ->url,
              "b");
    EXPECT_EQ(select_platform(manifest({{"windows-x86_64", a}}), candidate_keys(windows))->url, "a");
    EXPECT_EQ(
        select_platform(manifest({{"darwin-aarch64", a}}), candidate_keys(windows)).error(),
        "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found in the "
        "response `platforms` object");
    const auto everywhere = read_release_manifest({{"version", "1.11.0"}, {"url", "c"}, {"signature", "s"}});
    EXPECT_EQ(select_platform(*everywhere, candidate_keys(linux))->url, "c");
}

TEST(Manifest, EndpointPlaceholdersAreFilledInTheirEncodedAndPlainForms) {
    const TargetPlatform target{.os = "linux", .arch = "x86_64", .installer_kind = "unknown"};
    EXPECT_EQ(fill_endpoint("https://z/desktop/latest.json", v("1.10.1"), target),
              "https://z/desktop/latest.json");
    EXPECT_EQ(fill_endpoint("https://z/{{target}}/{{arch}}/{{current_version}}?k=%7B%7Bbundle_type%7D%7D",
                            v("1.10.1+b.1"), target),
              "https://z/linux/x86_64/1.10.1%2Bb.1?k=unknown");
}

}  // namespace
}  // namespace zm::update
