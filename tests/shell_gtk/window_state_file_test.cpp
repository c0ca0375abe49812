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

}  // namespace
}  // namespace zm::shell::gtk
