#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "popup/popup_window.hpp"

namespace zm::popup {
namespace {

TEST(PopupGeometry, PlacesTheWindowInTheCornerOfTheWorkArea) {
    const double inf = std::numeric_limits<double>::infinity();
    const WorkArea full_hd{0, 0, 1920, 1040, 1.0};
    struct Case {
        const char* name;
        WorkArea area;
        std::string corner;
        double height, scale;
        Geometry expected;
    } cases[] = {
        {"default", full_hd, "bottom-right", 148, 1.0, {1534, 878, 372, 148}},
        {"panel at the top", {0, 40, 1920, 1040, 1}, "bottom-right", 148, 1.0, {1534, 918, 372, 148}},
        {"scale 1.5: 558 x 222, margin 21", full_hd, "bottom-right", 148, 1.5, {1341, 797, 558, 222}},
        {"scale 8 is used", {0, 0, 8000, 8000, 8}, "top-left", 100, 8, {112, 112, 2976, 800}},
        {"scale 10 counts as 1", full_hd, "bottom-right", 148, 10, {1534, 878, 372, 148}},
        {"scale 0.2 counts as 1", full_hd, "bottom-right", 148, 0.2, {1534, 878, 372, 148}},
        {"scale 0.25 counts as 1", full_hd, "bottom-right", 148, 0.25, {1534, 878, 372, 148}},
        {"scale NaN counts as 1", full_hd, "bottom-right", 148, std::nan(""), {1534, 878, 372, 148}},
        {"scale inf counts as 1", full_hd, "bottom-right", 148, inf, {1534, 878, 372, 148}},
        {"height 1000 gives 540 x scale", full_hd, "bottom-right", 1000, 1.5, {1341, 209, 558, 810}},
        {"height 20 gives 96", full_hd, "top-right", 20, 1.0, {1534, 14, 372, 96}},
        {"narrow work area limits the width",
         {100, 0, 300, 1040, 1},
         "top-left",
         148,
         1.0,
         {114, 14, 300, 148}},
        {"top-left at scale 2", {0, 0, 3840, 2080, 2}, "top-left", 148, 2, {28, 28, 744, 296}},
        {"bottom-left", full_hd, "bottom-left", 148, 1.0, {14, 878, 372, 148}},
        {"unknown corner is bottom-right", full_hd, "middle", 148, 1.0, {1534, 878, 372, 148}},
        {"corner with spaces", full_hd, " top-left ", 148, 1.0, {14, 14, 372, 148}},
        {"empty work area keeps one pixel", {0, 0, 0, 0, 1}, "bottom-right", 148, 1.0, {-15, -15, 1, 1}},
        {"halves round away from zero", full_hd, "top-left", 100.5, 1.0, {14, 14, 372, 101}},
        {"second monitor", {1920, 0, 2560, 1400, 1}, "bottom-right", 200, 1.0, {4094, 1186, 372, 200}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(popup_geometry(c.area, c.corner, c.height, c.scale), c.expected) << c.name;
}

TEST(PopupGeometry, SaturatesFarOutsideTheScreen) {
    const WorkArea far{std::numeric_limits<std::int32_t>::max() - 10, 0, 1920, 1040, 1.0};
    const Geometry g = popup_geometry(far, "bottom-right", 148, 1.0);
    EXPECT_EQ(g.x, std::numeric_limits<std::int32_t>::max());
}

TEST(PopupNavigation, OnlyTheWholeLocalOriginStays) {
    const std::string_view origin = "zolmar-app://localhost";
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"zolmar-app://localhost/index.html", true},
        {"zolmar-app://localhost/", true},
        {"ZOLMAR-APP://LocalHost/index.html", true},
        {"zolmar-app://localhost:8080/index.html", false},
        {"https://localhost/index.html", false},
        {"http://localhost/", false},
        {"zolmar-app://localhost.evil.example/", false},
        {"zolmar-app://evil.example/?localhost", false},
        {"about:blank", false},
        {"data:text/html,hi", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::is_local_page_url(c.url, origin), c.allowed) << c.url;
}

TEST(PopupPage, ServedAtTheRootAndIndexOnly) {
    for (const char* path : {"/", "/index.html", ""}) {
        const auto page = serve_popup_page(path);
        ASSERT_TRUE(page) << path;
        EXPECT_EQ(page->status, 200);
        EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
        EXPECT_EQ(page->headers, (decltype(page->headers){{"Cache-Control", "no-store"}}));
        EXPECT_EQ(page->body, std::string(POPUP_PAGE_HTML.begin(), POPUP_PAGE_HTML.end()));
        EXPECT_NE(page->body.find("<title>Zolmar Notification</title>"), std::string::npos);
    }
    for (const char* path : {"/hud.html", "/index.htm", "/index.html/", "//index.html"})
        EXPECT_FALSE(serve_popup_page(path)) << path;
}

}  // namespace
}  // namespace zm::popup
