#include "base/url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zm {
namespace {

std::optional<std::string> href(std::string_view text, std::optional<std::string_view> base = std::nullopt) {
    std::optional<Url> base_url;
    if (base) base_url = parse_web_url(*base).value();
    const auto url = parse_web_url(text, base_url ? &*base_url : nullptr);
    return url ? std::optional(url->href()) : std::nullopt;
}

// The expectations are what a browser's URL object gives for the same text.
TEST(WebUrl, ReadsAndWritesAbsoluteUrlsAsBrowsersDo) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"https://zolmar.app/f?ids[]=1", "https://zolmar.app/f?ids[]=1"},
        {"zolmar://act?a=done&t=50%&to=/m", "zolmar://act?a=done&t=50%&to=/m"},
        {"HTTPS://EX%41MPLE.com:443/a/./b/../c?q= '#f `", "https://example.com/a/c?q=%20%27#f%20%60"},
        {"foo://Host/a b?q '#f", "foo://Host/a%20b?q%20'#f"},
        {"mailto:a b?x", "mailto:a b?x"},
        {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
        {"http://[0:0:0:0:0:0:0:1]:8080/", "http://[::1]:8080/"},
        {"http://[::ffff:1.2.3.4]/", "http://[::ffff:102:304]/"},
        {"http://[1::2::3]/", std::nullopt},
        {"http://0x7f.1/", "http://127.0.0.1/"},
        {"http://4294967296/", std::nullopt},
        {"http://1.2.3.4.5/", std::nullopt},
        {"http://a.09/", std::nullopt},
        {"http://fa\u00df.de/", "http://xn--fa-hia.de/"},
        {"http://\u2615.example/", "http://xn--53h.example/"},
        {"http://xn--a.com/", std::nullopt},
        {"http://h:65536/", std::nullopt},
        {"http://h:0080/", "http://h/"},
        {"https://@h/", "https://h/"},
        {"https://u:p:q@h/", "https://u:p%3Aq@h/"},
        {"file:c:\\x\\..\\..\\y", "file:///c:/y"},
        {"file://localhost/etc", "file:///etc"},
        {"foo:/a/..//b", "foo:/.//b"},
        {"a", std::nullopt},
        {"http://a b/", std::nullopt},
        {"foo://a b/", std::nullopt},
        {"http://ab%00c/", std::nullopt},
        {"https://h/a\\b", "https://h/a/b"},
        {"foo://h/a\\b", "foo://h/a\\b"},
        {" \t https://h/\nx\r ", "https://h/x"},
        {"https://h/\xff", "https://h/%EF%BF%BD"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(href(text), expected) << text;
}

TEST(WebUrl, ResolvesReferencesAgainstABase) {
    const std::tuple<std::string, std::string, std::optional<std::string>> cases[] = {
        {"/f/../m?x#y", "https://zolmar.app/a/b", "https://zolmar.app/m?x#y"},
        {"k", "https://zolmar.app/a/b", "https://zolmar.app/a/k"},
        {"//other/x", "https://zolmar.app/a", "https://other/x"},
        {"?q", "https://zolmar.app/a?z#w", "https://zolmar.app/a?q"},
        {"#h", "mailto:x", "mailto:x#h"},
        {"x", "mailto:x", std::nullopt},
        {"\\\\h\\x", "https://zolmar.app/", "https://h/x"},
        {"C|/x", "file:///D:/a", "file:///C:/x"},
    };
    for (const auto& [text, base, expected] : cases)
        EXPECT_EQ(href(text, base), expected) << text << " " << base;
}

TEST(WebUrl, ComponentsAndQueryReplacement) {
    auto url = parse_web_url("HTTPS://u:p@Zolmar.App:8443/a%20b/?q=1#top").value();
    EXPECT_EQ(url.scheme(), "https");
    EXPECT_EQ(url.username(), "u");
    EXPECT_EQ(url.password(), "p");
    EXPECT_EQ(url.host(), "zolmar.app");
    EXPECT_EQ(url.port(), 8443);
    EXPECT_EQ(url.path(), "/a%20b/");
    EXPECT_EQ(url.query(), "q=1");
    EXPECT_EQ(url.fragment(), "top");
    EXPECT_TRUE(url.is_special());
    url.set_query("x=[1] 2'");
    EXPECT_EQ(url.href(), "https://u:p@zolmar.app:8443/a%20b/?x=[1]%202%27#top");
    url.set_query(std::nullopt);
    EXPECT_EQ(url.href(), "https://u:p@zolmar.app:8443/a%20b/#top");

    const auto blank = parse_web_url("about:blank").value();
    EXPECT_TRUE(blank.has_opaque_path());
    EXPECT_FALSE(blank.has_host());
    EXPECT_EQ(blank.path(), "blank");
    EXPECT_EQ(blank.query(), std::nullopt);
}

}  // namespace
}  // namespace zm
