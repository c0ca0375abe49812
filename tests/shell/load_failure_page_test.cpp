#include "shell/load_failure_page.hpp"

#include <gtest/gtest.h>

namespace zm::shell {
namespace {

TEST(LoadFailurePage, ShowsTheAddressAndReasonAsTextWithARetryLink) {
    const std::string page = load_failure_page("https://zolmar.app/?a=1&b=\"2\"<x>",
                                               "Could not connect: <refused>", Rgba{11, 7, 16, 255});
    EXPECT_NE(
        page.find(
            "<p class=\"where\" id=\"address\">https://zolmar.app/?a=1&amp;b=&quot;2&quot;&lt;x&gt;</p>"),
        std::string::npos);
    EXPECT_NE(page.find("<p id=\"reason\">Could not connect: &lt;refused&gt;</p>"), std::string::npos);
    EXPECT_NE(
        page.find("<a id=\"retry\" href=\"https://zolmar.app/?a=1&amp;b=&quot;2&quot;&lt;x&gt;\">Retry</a>"),
        std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<x>"), std::string::npos);
}

TEST(LoadFailurePage, TextContrastsWithTheWindowBackground) {
    struct Case {
        std::optional<Rgba> background;
        const char* back;
        const char* fore;
    };
    const Case cases[] = {
        {Rgba{11, 7, 16, 255}, "background:#0b0710", "color:#ece8f4"},
        {Rgba{250, 250, 250, 255}, "background:#fafafa", "color:#181420"},
        {std::nullopt, "background:#ffffff", "color:#181420"},
    };
    for (const Case& c : cases) {
        const std::string page = load_failure_page("https://zolmar.app/", "down", c.background);
        EXPECT_NE(page.find(c.back), std::string::npos) << c.back;
        EXPECT_NE(page.find(c.fore), std::string::npos) << c.fore;
    }
}

}  // namespace
}  // namespace zm::shell
