#include "desktop/deep_link.hpp"

#include <gtest/gtest.h>

#include "base/url.hpp"
#include "shell_fixture.hpp"

namespace zm::desktop {
namespace {

TEST(DeepLink, RouteRule) {
    const std::pair<std::string, bool> cases[] = {
        {"/", true},
        {"/?x=1", true},
        {"/f/123", true},
        {"/trails/a_b-C/9?k=v&w=x_y-z", true},
        {"/admin", true},
        {"//f", false},
        {"f/1", false},
        {"", false},
        {"/settings", false},
        {"/F/1", false},
        {"/f/a.b", false},
        {"/f?x=/", false},
        {"/f?x=1?y", false},
        {"/f?x=%20", false},
        {"/f#top", false},
        {"/f/\xC3\xA9", false},
        {"/f/" + std::string(297, 'a'), true},
        {"/f/" + std::string(298, 'a'), false},
    };
    for (const auto& [route, allowed] : cases) EXPECT_EQ(is_allowed_route(route), allowed) << route;
}

TEST(DeepLink, RouteOfAnOpenOrActLink) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"zolmar://open?to=/f/123", "/f/123"},   {"zolmar://open?to=%2Ff%2F1", "/f/1"},
        {"zolmar://act?a=done&to=/m", "/m"},     {"ZOLMAR://open?to=/m", "/m"},
        {"zolmar://open?to=/f&to=/m", "/f"},     {"zolmar://open?to=/x&to=/m", std::nullopt},
        {"zolmar://open", std::nullopt},         {"zolmar://open?to=//f", std::nullopt},
        {"zolmar://signin?to=/m", std::nullopt}, {"zolmar://OPEN?to=/m", std::nullopt},
        {"zolmar:open?to=/m", std::nullopt},     {"https://open?to=/m", std::nullopt},
    };
    for (const auto& [link, route] : cases) {
        const auto url = parse_web_url(link);
        ASSERT_TRUE(url) << link;
        EXPECT_EQ(parse_deep_link(*url), route) << link;
    }
}

// What a link did to the main window, in order: brought to front, events dispatched,
// navigations.
std::vector<std::string> effects(const std::vector<Json>& lines) {
    std::vector<std::string> out;
    for (const Json& line : lines) {
        if (line["ev"] == "window" && line["op"] == "show") out.push_back("front");
        if (line["ev"] == "window" && line["op"] == "navigate")
            out.push_back("navigate " + line["value"].get<std::string>());
        if (line["ev"] == "eval") {
            const std::string script = line["script"];
            const std::string prefix = "window.dispatchEvent(new CustomEvent('";
            if (!script.starts_with(prefix)) continue;
            const std::size_t name_end = script.find('\'', prefix.size());
            out.push_back(script.substr(prefix.size(), name_end - prefix.size()) + " " +
                          script.substr(name_end + 10, script.size() - name_end - 13));
        }
    }
    return out;
}

class DeepLinks : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(shell.setup());
        shell.take_lines();
    }
    std::vector<std::string> handle(const std::string& link) {
        shell.on_loop([&] { handle_deep_link_event(*shell.app, {link}); });
        return effects(shell.take_lines());
    }
    testing::ShellFixture shell;
};

TEST_F(DeepLinks, OpenAndActLinks) {
    using Effects = std::vector<std::string>;
    const Effects front{"front"};
    const std::pair<std::string, Effects> cases[] = {
        {"zolmar://open?to=/f/123", {"front", R"(zm-desktop-open "/f/123")"}},
        {"zolmar://open?to=%2Ff%2F1", {"front", R"(zm-desktop-open "/f/1")"}},
        {"zolmar://open?to=//f", front},
        {"zolmar://open", front},
        {"zolmar://open?to=/f&to=/m", {"front", R"(zm-desktop-open "/f")"}},
        {"zolmar://open?to=/x&to=/m", front},
        {"zolmar://act?a=done&t=abc&to=/m", {R"(zm-desktop-act {"action":"done","to":"/m","token":"abc"})"}},
        {"zolmar://act?a=done&t=abc&to=//x", {R"(zm-desktop-act {"action":"done","to":"/","token":"abc"})"}},
        {"zolmar://act?a=done&t=x&t=y", {R"(zm-desktop-act {"action":"done","to":"/","token":"y"})"}},
        {"zolmar://act?a=csnooze&t=a+b%22&to=/m",
         {R"(zm-desktop-act {"action":"csnooze","to":"/m","token":"a b\""})"}},
        {"zolmar://act?a=done&t=" + std::string(600, 'x') + "&to=/m",
         {R"(zm-desktop-act {"action":"done","to":"/m","token":")" + std::string(600, 'x') + "\"}"}},
        // Bytes that are not UTF-8 reach the page as U+FFFD.
        {"zolmar://act?a=done&t=%FF&to=/m",
         {"zm-desktop-act {\"action\":\"done\",\"to\":\"/m\",\"token\":\"\xEF\xBF\xBD\"}"}},
        {"zolmar://act?a=answer&t=abc&to=/m", {"front", R"(zm-desktop-open "/m")"}},
        {"zolmar://act?a=done&to=/m", {"front", R"(zm-desktop-open "/m")"}},
        {"zolmar://act?a=done&t=" + std::string(601, 'x') + "&to=/m", {"front", R"(zm-desktop-open "/m")"}},
        {"zolmar://act?a=Done&t=abc&to=/m", {"front", R"(zm-desktop-open "/m")"}},
        {"zolmar://act?a=nope&t=abc", {"front", R"(zm-desktop-open "/")"}},
        {"zolmar://OPEN?to=/m", front},
        {"zolmar:open?to=/m", front},
        {"zolmar://elsewhere?to=/m", front},
        {"https://zolmar.app/?to=/m", front},
    };
    for (const auto& [link, expected] : cases) {
        // Each case starts from a window in the background, so bringing it to front shows.
        shell.on_loop([&] { shell.main().hide(); });
        shell.take_lines();
        EXPECT_EQ(handle(link), expected) << link;
    }
}

TEST_F(DeepLinks, AnEventIsHandledWholeOrNotAtAll) {
    shell.on_loop([&] {
        handle_deep_link_event(*shell.app, {"zolmar://open?to=/f", "zolmar://open?to=/m"});
    });
    const auto both = effects(shell.take_lines());
    EXPECT_EQ(std::count(both.begin(), both.end(), R"(zm-desktop-open "/f")"), 1);
    EXPECT_EQ(both.back(), R"(zm-desktop-open "/m")");

    for (const std::vector<std::string>& urls :
         {std::vector<std::string>{"zolmar://open?to=/f", "not a url"},
          std::vector<std::string>{"zolmar://open?to=/f", "/relative"},
          std::vector<std::string>{"zolmar://open?to=/f", "zolmar://[x"}}) {
        shell.on_loop([&] { handle_deep_link_event(*shell.app, urls); });
        EXPECT_TRUE(shell.take_lines().empty()) << urls[1];
    }
}

}  // namespace
}  // namespace zm::desktop
