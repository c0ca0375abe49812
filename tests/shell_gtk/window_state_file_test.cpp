#include "shell/gtk/window_state_file.hpp"

#include <gtest/gtest.h>

#include "shell/facilities.hpp"

namespace zm::shell::gtk {
namespace {

TEST(WindowStateFile, DamagedPartsAreDroppedOneByOne) {
    const auto states = parse_window_states(R"({
        "main": {"x": 10, "y": -20, "width": 1180, "height": 820, "maximized": true},
        "half": {"x": 5, "width": 300, "height": 200},
        "bad": {"x": "10", "y": 1.5, "width": 0, "height": 10, "maximized": "yes"},
        "huge": {"x": 4294967296, "y": 0},
        "nope": 7
    })");
    ASSERT_EQ(states.size(), 4u);
    const auto& main = states.at("main");
    EXPECT_EQ(main.position->x, 10);
    EXPECT_EQ(main.position->y, -20);
    EXPECT_EQ(main.size->width, 1180);
    EXPECT_EQ(*main.maximized, true);
    EXPECT_FALSE(states.at("half").position);  // a position needs both coordinates
    EXPECT_EQ(states.at("half").size->height, 200);
    EXPECT_FALSE(states.at("bad").position || states.at("bad").size || states.at("bad").maximized);
    EXPECT_FALSE(states.at("huge").position);

    for (const char* text : {"", "[]", "not json", "{\"main\": 1"})
        EXPECT_TRUE(parse_window_states(text).empty());
}

TEST(WindowStateFile, SavingKeepsWhatTheFlagsLeaveOut) {
    const WindowStates stored{{"main", {PhysicalPosition{1, 2}, PhysicalSize{300, 400}, false}},
                              {"closed", {PhysicalPosition{7, 7}, std::nullopt, std::nullopt}}};
    const WindowStates now{{"main", {PhysicalPosition{50, 60}, PhysicalSize{800, 600}, true}},
                           {"new", {PhysicalPosition{9, 9}, PhysicalSize{10, 10}, false}}};

    const auto sized = merge_window_states(stored, now, STATE_SIZE);
    EXPECT_EQ(sized.at("main").position->x, 1);
    EXPECT_EQ(sized.at("main").size->width, 800);
    EXPECT_FALSE(*sized.at("main").maximized);
    EXPECT_FALSE(sized.at("new").position);
    EXPECT_TRUE(sized.contains("closed"));

    const auto all = merge_window_states(stored, now, STATE_ALL);
    EXPECT_EQ(all.at("main").position->y, 60);
    EXPECT_TRUE(*all.at("main").maximized);

    // What is written reads back the same.
    const auto again = parse_window_states(window_states_text(all));
    EXPECT_EQ(window_states_text(again), window_states_text(all));
    EXPECT_EQ(again.at("new").size->height, 10);
}

TEST(WindowStateFile, ExtremeSavedGeometryNeitherOverflowsNorReachesTheWindowSystem) {
    const ScreenArea monitors[] = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    struct Case {
        PhysicalPosition position;
        PhysicalSize size;
        bool shows;
    };
    const Case cases[] = {
        {{1000, 10}, {2147483000, 500}, true},  // the right edge lies past 2^31
        {{2147483000, 0}, {2147483000, 10}, false},
        {{-2147483647, 0}, {100, 100}, false},
        {{-2147483000, -2147483000}, {2147483647, 2147483647}, true},
        {{3199, 1023}, {5, 5}, true},
        {{3200, 0}, {5, 5}, false},
        {{-5, -5}, {5, 5}, false},  // touching a corner is not showing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.position.x) + "," + std::to_string(c.position.y));
        EXPECT_EQ(shows_on_some_monitor(c.position, c.size, monitors), c.shows);
    }
    EXPECT_FALSE(shows_on_some_monitor({0, 0}, {10, 10}, {}));

    const SavedWindow clamped =
        within_window_system({PhysicalPosition{-2147483647, 1000}, PhysicalSize{2147483000, -4}, true});
    EXPECT_EQ(clamped.position->x, -32768);
    EXPECT_EQ(clamped.position->y, 1000);
    EXPECT_EQ(clamped.size->width, 32767);
    EXPECT_EQ(clamped.size->height, 1);
    EXPECT_TRUE(*clamped.maximized);
}

}  // namespace
}  // namespace zm::shell::gtk
