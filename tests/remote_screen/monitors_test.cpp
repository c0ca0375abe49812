#include <gtest/gtest.h>

#include "remote_screen/monitors.hpp"
#include "remote_screen/records.hpp"

namespace zm::remote_screen {
namespace {

TEST(Monitors, PrimaryFirstThenLeftToRightThenTopToBottom) {
    const auto monitors = arrange_monitors(
        {
            {1920, 0, 1280, 1024, false},
            {0, 0, 1920, 1080, true},
            {-1280, 200, 1280, 720, false},
            {1920, -1024, 1280, 1024, false},
        },
        {-1280, -1024, 4480, 2104});
    ASSERT_EQ(monitors.size(), 4u);
    EXPECT_EQ(monitors[0], (MonitorInfo{"Display 1 (Primary)", 0, 0, 0, 1920, 1080, true}));
    EXPECT_EQ(monitors[1], (MonitorInfo{"Display 2", 1, -1280, 200, 1280, 720, false}));
    EXPECT_EQ(monitors[2], (MonitorInfo{"Display 3", 2, 1920, -1024, 1280, 1024, false}));
    EXPECT_EQ(monitors[3], (MonitorInfo{"Display 4", 3, 1920, 0, 1280, 1024, false}));
}

TEST(Monitors, EqualKeysKeepTheSystemsOrderAndTinySidesBecomeOne) {
    const auto monitors = arrange_monitors({{0, 0, 1, 0, false}, {0, 0, 800, 600, false}}, {0, 0, 800, 600});
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[0].width, 1);
    EXPECT_EQ(monitors[0].height, 1);
    EXPECT_EQ(monitors[1].width, 800);
    EXPECT_EQ(monitors[1].name, "Display 2");
}

TEST(Monitors, WithoutAnyTheVirtualDesktopIsThePrimary) {
    const auto monitors = arrange_monitors({}, {-10, -20, 3000, 1000});
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0], (MonitorInfo{"Display 1 (Primary)", 0, -10, -20, 3000, 1000, true}));
}

TEST(Monitors, ListJsonHasItsMembersInOrder) {
    const auto monitors = arrange_monitors({{0, 0, 1920, 1080, true}, {-1280, 0, 1280, 1024, false}}, {});
    EXPECT_EQ(
        dump(write_monitor_list(monitors)),
        R"j([{"index":0,"name":"Display 1 (Primary)","x":0,"y":0,"width":1920,"height":1080,"primary":true},)j"
        R"j({"index":1,"name":"Display 2","x":-1280,"y":0,"width":1280,"height":1024,"primary":false}])j");
}

TEST(OutputSize, Table) {
    struct Case {
        std::uint32_t max_width;
        std::int32_t width, height;
        OutputSize expected;
    };
    const Case cases[] = {
        {0, 1920, 1080, {320, 180}},
        {5000, 1920, 1080, {1920, 1080}},
        {5000, 2560, 1440, {1920, 1080}},
        {1920, 2560, 1440, {1920, 1080}},
        {1280, 1366, 768, {1280, 720}},
        {1366, 1366, 768, {1366, 768}},
        {1920, 1367, 769, {1366, 768}},
        {1920, 1024, 768, {1024, 768}},
        {0, 200, 100, {200, 100}},
        {320, 1920, 1, {320, 2}},
        {640, 1, 1, {2, 2}},
        {321, 1920, 1080, {320, 180}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(output_size(c.max_width, c.width, c.height), c.expected)
            << c.max_width << " for " << c.width << "x" << c.height;
    }
}

TEST(Names, RgbaAndSharpIgnoreLetterCaseOnly) {
    EXPECT_TRUE(is_rgba_name("RGBA"));
    EXPECT_TRUE(is_rgba_name("rgba"));
    EXPECT_FALSE(is_rgba_name(" rgba"));
    EXPECT_FALSE(is_rgba_name("bgra"));
    EXPECT_TRUE(is_sharp_name("Sharp"));
    EXPECT_FALSE(is_sharp_name("smooth"));
}

}  // namespace
}  // namespace zm::remote_screen
