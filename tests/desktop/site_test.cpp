#include "desktop/site.hpp"

#include <gtest/gtest.h>

#include "base/url.hpp"
#include "config/build_settings.hpp"

namespace zm::desktop {
namespace {

const std::string SITE(config::SITE);
const std::string HOST = SITE.substr(8);

TEST(SiteUrl, AppendsTheTwoPairsAfterTheRoutesOwnQuery) {
    const std::pair<std::string, std::string> cases[] = {
        {"/", SITE + "/?src=desktop&dv=1.10.1"},
        {"/f/1?x=1#frag", SITE + "/f/1?x=1&src=desktop&dv=1.10.1#frag"},
        {"/k/abc", SITE + "/k/abc?src=desktop&dv=1.10.1"},
        {"/f/../m", SITE + "/m?src=desktop&dv=1.10.1"},
        // A lone "%" stays, as a browser keeps it.
        {"%zz", SITE + "/%zz?src=desktop&dv=1.10.1"},
        // Not a URL reference at all (a host that is missing or malformed): the bare origin.
        {"//", SITE + "/?src=desktop&dv=1.10.1"},
        {"//[::1/x", SITE + "/?src=desktop&dv=1.10.1"},
        {"", SITE + "/?src=desktop&dv=1.10.1"},
    };
    for (const auto& [route, url] : cases) EXPECT_EQ(site_url(route), url) << route;
}

TEST(SiteUrl, ServiceUrlsAreHttpsOnTheServiceHostWithoutAnotherPort) {
    const std::pair<std::string, bool> cases[] = {
        {SITE + "/any?q=1#f", true},          {"https://" + HOST + ":443/", true},
        {"HTTPS://" + HOST + "/", true},      {"https://" + HOST + ":8443/", false},
        {"http://" + HOST + "/", false},      {"https://" + HOST + ".evil.example/", false},
        {"https://sub." + HOST + "/", false}, {"wss://" + HOST + "/", false},
    };
    for (const auto& [text, expected] : cases) {
        const auto url = parse_web_url(text);
        ASSERT_TRUE(url) << text;
        EXPECT_EQ(is_site_url(*url), expected) << text;
    }
}

}  // namespace
}  // namespace zm::desktop
