// The whole road of an update through the page's "update now": the feed, the download, the
// signature check and the installer, against a loopback feed with keys made by minisign.
#include <gtest/gtest.h>

#include "base/json_depth.hpp"
#include "desktop/shared.hpp"
#include "update/update_state.hpp"
#include "update_fixture.hpp"

namespace zm::update::testing {
namespace {

const std::string PACKAGE = "#!/bin/sh\necho installing\n";

std::string tampered_comment(const std::string& signature_text) {
    // The trusted comment line changed, its global signature kept.
    std::string text = signature_text;
    const auto at = text.find("\ntrusted comment: ");
    text.insert(at + 18, "x");
    return base64_encode(as_bytes(text));
}

TEST(UpdateNow, InstallsOnlyAPackageWhoseSignatureAndVersionHold) {
    const auto& trusted = keys().trusted;
    const auto& other = keys().other;
    const std::string changed = PACKAGE + "rm -rf ~\n";
    struct Case {
        const char* name;
        std::string signature;
        std::string served;  // the package the feed hands out
        std::string error;   // empty: installs
    };
    const std::vector<Case> cases{
        {"prehashed", trusted.sign(PACKAGE, "timestamp:1 version:1.11.0"), PACKAGE, ""},
        {"legacy", trusted.sign(PACKAGE, "timestamp:1 version:1.11.0", true), PACKAGE, ""},
        {"no version in the comment", trusted.sign(PACKAGE, "timestamp:1 file:zolmar.sh"), PACKAGE, ""},
        {"version written with a v", trusted.sign(PACKAGE, "version:v1.11.0"), PACKAGE, ""},
        {"changed package", trusted.sign(PACKAGE, "version:1.11.0"), changed,
         "the package does not match its signature"},
        {"changed package, legacy", trusted.sign(PACKAGE, "version:1.11.0", true), changed,
         "the package does not match its signature"},
        {"another key pair", other.sign(PACKAGE, "version:1.11.0"), PACKAGE, "not with the trusted key"},
        {"signed for another version", trusted.sign(PACKAGE, "timestamp:1 version:1.9.0"), PACKAGE,
         "The update was signed for version 1.9.0 but the update endpoint announced version 1.11.0. The "
         "endpoint response may have been tampered with to force installing a different release."},
        {"signed for the same version with other build metadata", trusted.sign(PACKAGE, "version:1.11.0+b2"),
         PACKAGE, "The update was signed for version 1.11.0+b2 but"},
        {"edited trusted comment", tampered_comment(trusted.sign_text(PACKAGE, "version:1.11.0")), PACKAGE,
         "the trusted comment does not match its signature"},
        {"signature not Base64", "not base64!", PACKAGE,
         "The signature \"not base64!\" could not be decoded as Base64; it must be the contents of the "
         "package's "
         "signature file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateFixture f;
        ASSERT_TRUE(f.setup());
        f.publish("1.11.0", c.served, c.signature);
        const std::string outcome = f.update_now_text();
        const auto started = f.sim.programs.started();
        if (c.error.empty()) {
            EXPECT_EQ(outcome, "");
            ASSERT_EQ(started.size(), 1u);
            EXPECT_EQ(started[0].content, PACKAGE);
            EXPECT_EQ(started[0].permissions & std::filesystem::perms::all,
                      std::filesystem::perms::owner_all);
            const std::vector<std::string> tail(started[0].argv.begin() + 1, started[0].argv.end());
            EXPECT_EQ(tail, (std::vector<std::string>{"/P", "/UPDATE", "/R", "/ARGS"}));
            EXPECT_EQ(f.sim.control.exit_code(), 0);
            EXPECT_TRUE(f.app->state<desktop::Shared>().exiting);
        } else {
            EXPECT_NE(outcome.find(c.error), std::string::npos) << outcome;
            EXPECT_TRUE(started.empty());
            EXPECT_EQ(f.sim.control.exit_code(), std::nullopt);
            EXPECT_FALSE(f.app->state<desktop::Shared>().exiting);
        }
        // "Update now" never leaves the marker: the new release shows its window as usual.
        EXPECT_FALSE(f.marker_present());
        EXPECT_FALSE(f.app->state<update::UpdateState>().pending_update.get().has_value());
        EXPECT_FALSE(f.app->state<update::UpdateState>().update_in_progress);
    }
}

TEST(UpdateNow, HandsTheInstallerOnlyTheProgramsOwnSwitches) {
    // What follows "/ARGS" is what the new release is started with.
    struct Case {
        const char* name;
        std::vector<std::string> args;  // after the program's path
        std::vector<std::string> handed_on;
    };
    const std::vector<Case> cases{
        {"a link from the browser", {"zolmar://open?to=%2Fsettings"}, {}},
        {"the hidden switch among links and stray words",
         {"zolmar://act?a=answer&t=abc&to=%2F", "--hidden", "/S", "/D=C:\\evil", "--flag", "two words"},
         {"--hidden"}},
        {"only the switch exactly", {"--HIDDEN", "--hidden=1", " --hidden", "--hidden\n"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv{"zolmar-desktop"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        UpdateFixture f(argv);
        f.publish("1.11.0", PACKAGE);
        EXPECT_EQ(f.update_now_text(), "");
        const auto started = f.sim.programs.started();
        ASSERT_EQ(started.size(), 1u);
        std::vector<std::string> expected{"/P", "/UPDATE", "/R", "/ARGS"};
        expected.insert(expected.end(), c.handed_on.begin(), c.handed_on.end());
        EXPECT_EQ(std::vector<std::string>(started[0].argv.begin() + 1, started[0].argv.end()), expected);
    }
}

TEST(UpdateNow, RejectsWithTheFeedsOwnWordsWhenThereIsNothingToInstall) {
    const std::string signature = keys().trusted.sign(PACKAGE, "version:1.11.0");
    const auto entry = [&](const std::string& key) {
        return Json{{key, {{"url", "https://127.0.0.1/pkg"}, {"signature", signature}}}};
    };
    // A manifest whose field "x", which nothing reads, nests `arrays` arrays inside the object.
    const auto nested = [&](std::size_t arrays, const char* version) {
        const std::string head = dump(Json{{"version", version}, {"platforms", entry("linux-x86_64")}});
        return head.substr(0, head.size() - 1) + ",\"x\":" + std::string(arrays, '[') + std::string(arrays, ']') +
               "}";
    };
    struct Case {
        const char* name;
        FeedServer::Answer answer;
        std::string error;  // the start of the rejection
    };
    const std::vector<Case> cases{
        {"204", {.status = 204}, "no update"},
        {"equal version",
         {.body = dump(Json{{"version", "1.10.1"}, {"platforms", entry("linux-x86_64")}})},
         "no update"},
        {"lower version",
         {.body = dump(Json{{"version", "1.9.9"}, {"platforms", entry("linux-x86_64")}})},
         "no update"},
        {"pre-release of this version",
         {.body = dump(Json{{"version", "1.10.1-beta.1"}, {"platforms", entry("linux-x86_64")}})},
         "no update"},
        {"404", {.status = 404}, "Could not fetch a valid release JSON from the remote"},
        {"500", {.status = 500, .body = "{}"}, "Could not fetch a valid release JSON from the remote"},
        {"no entry for this platform, even when not newer",
         {.body = dump(Json{{"version", "1.0.0"}, {"platforms", entry("windows-x86_64")}})},
         "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response `platforms` object"},
        {"no url",
         {.body = dump(Json{{"version", "1.11.0"}, {"signature", signature}})},
         "the `url` field was not set on the updater response"},
        {"no signature",
         {.body = dump(Json{{"version", "1.11.0"}, {"url", "https://127.0.0.1/pkg"}})},
         "the `signature` field was not set on the updater response"},
        {"bad pub_date",
         {.body = dump(
              Json{{"version", "1.11.0"}, {"pub_date", "yesterday"}, {"platforms", entry("linux-x86_64")}})},
         "invalid value for `pub_date`: "},
        {"not a version",
         {.body = dump(Json{{"version", "eleven"}, {"platforms", entry("linux-x86_64")}})},
         "invalid value for `version`"},
        {"not JSON", {.body = "<html>"}, "[json.exception.parse_error"},
        {"nested to the depth limit", {.body = nested(MAX_JSON_DEPTH - 1, "1.10.1")}, "no update"},
        {"nested one level past the limit",
         {.body = nested(MAX_JSON_DEPTH, "1.11.0")},
         "nested deeper than 64 levels"},
        // Half a million levels in a megabyte: copied by recursion, it took the stack.
        {"nested half a million levels", {.body = nested(500'000, "1.11.0")}, "nested deeper than 64 levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateFixture f;
        f.feed.answer("/desktop/latest.json", c.answer);
        const std::string outcome = f.update_now_text();
        EXPECT_TRUE(outcome.starts_with(c.error)) << outcome;
        EXPECT_EQ(f.feed.count("/pkg"), 0u);
        EXPECT_TRUE(f.sim.programs.started().empty());
    }
}

TEST(UpdateNow, RefusesAPackageAnswerOutside2xxWithItsStatus) {
    UpdateFixture f;
    f.publish("1.11.0", PACKAGE);
    f.feed.answer("/pkg", {.status = 404});
    EXPECT_EQ(f.update_now_text(), "`Download request failed with status: 404 Not Found`");
    f.feed.answer("/pkg", {.status = 599});
    EXPECT_EQ(f.update_now_text(), "`Download request failed with status: 599 <unknown status code>`");
}

TEST(UpdateNow, TheFeedRequestNamesWhatItWants) {
    UpdateFixture f;
    f.publish("1.11.0", PACKAGE);
    EXPECT_EQ(f.update_now_text(), "");
    const auto requests = f.feed.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].head.find("Accept: application/json\r\n"), std::string::npos) << requests[0].head;
    EXPECT_NE(requests[0].head.find("User-Agent: zolmar-updater/1.10.1\r\n"), std::string::npos);
    EXPECT_NE(requests[1].head.find("Accept: application/octet-stream\r\n"), std::string::npos);
}

TEST(UpdateNow, ASecondCallWhileOneRunsResolvesAtOnceAndDoesNothing) {
    UpdateFixture f;
    f.publish("1.11.0", PACKAGE);
    f.feed.answer(
        "/desktop/latest.json",
        {.body =
             [&] {
                 // The same manifest, held back until released.
                 return dump(Json{{"version", "1.11.0"},
                                  {"platforms",
                                   {{"linux-x86_64",
                                     {{"url", f.feed.url("/pkg")},
                                      {"signature", keys().trusted.sign(PACKAGE, "version:1.11.0")}}}}}});
             }(),
         .stall = true});
    auto first = f.update_now();
    ASSERT_TRUE(eventually([&] { return f.feed.count("/desktop/latest.json") == 1; }));
    EXPECT_EQ(f.update_now_text(), "");
    EXPECT_EQ(f.feed.count("/desktop/latest.json"), 1u);
    f.feed.release();
    ASSERT_EQ(first.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(first.get().has_value());
    EXPECT_EQ(f.sim.programs.started().size(), 1u);
}

TEST(UpdateNow, AFailedInstallIsReportedAndLeavesTheProgramAsItWas) {
    UpdateFixture f;
    ASSERT_TRUE(f.setup());
    f.sim.programs.fail_with("Permission denied");
    f.publish("1.11.0", PACKAGE);
    EXPECT_EQ(f.update_now_text(), "the installer could not be started: Permission denied");
    EXPECT_FALSE(f.app->state<desktop::Shared>().exiting);
    EXPECT_FALSE(f.app->state<update::UpdateState>().pending_update.get().has_value());
    EXPECT_EQ(f.sim.control.exit_code(), std::nullopt);
    // The main window still closes to the tray rather than ending the program.
    EXPECT_TRUE(
        f.on_loop([&] { return f.main().fire({.kind = shell::WindowEvent::Kind::close_requested}); }));

    // A package the updater cannot run is refused before anything stops.
    f.sim.programs.fail_with("");
    f.publish("1.11.0", "just text");
    EXPECT_EQ(f.update_now_text(), "invalid updater binary format");
    EXPECT_TRUE(f.sim.programs.started().empty());
    EXPECT_FALSE(f.app->state<desktop::Shared>().exiting);
}

}  // namespace
}  // namespace zm::update::testing
