#include <gtest/gtest.h>

#include "config/url_pattern.hpp"
#include "config/wildcard.hpp"

namespace zm::config {
namespace {

TEST(WildcardPattern, MatchesWholeLabelsWithCaseCounting) {
    struct Case {
        const char* pattern;
        const char* label;
        bool matches;
    };
    const Case cases[] = {
        {"main", "main", true},
        {"main", "Main", false},
        {"main", "main2", false},
        {"main", "mai", false},
        {"main", "", false},
        {"", "", true},
        {"*", "", true},
        {"*", "anything", true},
        {"popup-*", "popup-note", true},
        {"popup-*", "popup", false},
        {"*-hud", "support-hud", true},
        {"m?in", "main", true},
        {"m?in", "min", false},
        {"[ms]ain", "sain", true},
        {"[!m]ain", "main", false},
        {"[a-c]x", "bx", true},
        {"[a-c]x", "dx", false},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXbY", false},
        {"[", "[", true},
        {"*a", "bbba", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WildcardPattern(c.pattern).matches(c.label), c.matches) << c.pattern << " vs " << c.label;
}

TEST(UrlPattern, ServicePagesAtTheDefaultHttpsPortOnly) {
    const auto pattern = UrlPattern::compile("https://zolmar.app/*");
    ASSERT_TRUE(pattern);
    struct Case {
        const char* url;
        bool matches;
    };
    const Case cases[] = {
        {"https://zolmar.app", true},
        {"https://zolmar.app/", true},
        {"https://zolmar.app/any/path?q=1#f", true},
        {"https://ZOLMAR.app/Home", true},
        {"HTTPS://zolmar.app/", true},
        {"https://zolmar.app:443/", true},
        {"https://zolmar.app:0443/", true},
        {"https://zolmar.app/a b|c^d?e f#g#h", true},
        {"https://zolmar.app/caf\xC3\xA9", true},
        {"https://zolmar.app:8443/", false},
        {"https://zolmar.app:99999/", false},
        {"http://zolmar.app/", false},
        {"wss://zolmar.app/", false},
        {"https://evil.example/x", false},
        {"https://zolmar.app.evil.example/", false},
        {"https://evil.example/https://zolmar.app/", false},
        {"https://sub.zolmar.app/", false},
        {"about:blank", false},
        {"blob:https://zolmar.app/5c4a0a1e-7d2b-4d8e-9a43-2f1e0b7c9d10", false},
        {"data:text/html,hi", false},
        {"", false},
        {"not a url", false},
    };
    for (const auto& c : cases) EXPECT_EQ(pattern->test(c.url), c.matches) << c.url;
}

TEST(UrlPattern, CompletesAndRefuses) {
    // An explicit default port is the same as none; a literal path narrows the pattern.
    EXPECT_TRUE(UrlPattern::compile("https://zolmar.app:443/*")->test("https://zolmar.app/x"));
    const auto narrow = UrlPattern::compile("https://zolmar.app/app/*");
    ASSERT_TRUE(narrow);
    EXPECT_TRUE(narrow->test("https://zolmar.app/app/x?y#z"));
    EXPECT_FALSE(narrow->test("https://zolmar.app/other"));
    EXPECT_TRUE(UrlPattern::compile("http://127.0.0.1:8080/*")->test("http://127.0.0.1:8080/a"));
    EXPECT_FALSE(UrlPattern::compile("http://127.0.0.1:8080/*")->test("http://127.0.0.1/a"));
    for (const char* bad :
         {"zolmar.app/*", "https://*.zolmar.app/*", "https://zolmar.app/:id", "https://zolmar.app/(a|b)",
          "https://user@zolmar.app/*", "https://zolmar.app:x/*"})
        EXPECT_FALSE(UrlPattern::compile(bad)) << bad;
}

}  // namespace
}  // namespace zm::config
