#include <gtest/gtest.h>

#include "remote/injection.hpp"
#include "shell/app.hpp"
#include "sim/test_app.hpp"
#include "support/local_activity.hpp"

namespace zm::support {
namespace {

using namespace std::chrono_literals;
using platform::Point;

class LocalActivity : public testing::Test {
  protected:
    LocalActivityRecord record() { return sim.app->support().local_activity.get(); }
    void start_tracking(Point at) { sim.app->support().local_activity.set({std::nullopt, at, at, true}); }

    sim::TestApp sim;
};

TEST_F(LocalActivity, InjectedMovesMoveTheBaselineOnlyWhileTracking) {
    sim.desktop.pointer.set_position(Point{10, 10});
    auto injector = remote::injector_for(*sim.app);
    injector.send_pointer_move(5, 5, false);
    EXPECT_FALSE(record().baseline);
    EXPECT_FALSE(record().last_injected_at);

    start_tracking({10, 10});
    injector.send_pointer_move(40, 0, false);
    EXPECT_EQ(record().baseline, (Point{55, 15}));
    EXPECT_EQ(record().last_injected_point, (Point{55, 15}));
    EXPECT_EQ(record().last_injected_at, sim.desktop.clock.monotonic_now());

    // A button counts as a pointer event; an unreadable cursor still stamps the time.
    sim.desktop.clock.advance(100ms);
    sim.desktop.pointer.set_position(std::nullopt);
    injector.send_mouse_button("left", true, false);
    EXPECT_EQ(record().baseline, (Point{55, 15}));
    EXPECT_EQ(record().last_injected_at, sim.desktop.clock.monotonic_now());
}

TEST(LocalActivityDetected, TellsTheUserFromInjectedMoves) {
    const auto now = platform::Clock::MonotonicTime{} + 10s;
    const Point base{100, 100};
    struct Case {
        Point cursor;
        std::optional<Point> baseline;
        std::optional<Point> injected_at_point;
        std::optional<std::chrono::milliseconds> injected_ago;
        bool local;
    };
    const Case cases[] = {
        {{500, 500}, std::nullopt, std::nullopt, std::nullopt, false},
        {{118, 118}, base, std::nullopt, std::nullopt, false},
        {{82, 82}, base, std::nullopt, std::nullopt, false},
        {{119, 100}, base, std::nullopt, std::nullopt, true},
        {{100, 81}, base, base, std::nullopt, true},
        {{136, 136}, base, base, 44ms, false},
        {{137, 100}, base, base, 44ms, true},
        {{119, 100}, base, base, 45ms, true},
        {{136, 100}, base, base, -5ms, false},  // a clock that ran backwards: no time has passed
    };
    for (const Case& c : cases) {
        const auto at = c.injected_ago ? std::optional(now - *c.injected_ago) : std::nullopt;
        EXPECT_EQ(local_activity_detected(c.cursor, c.baseline, c.injected_at_point, at, now), c.local)
            << c.cursor.x << "," << c.cursor.y;
    }
}

}  // namespace
}  // namespace zm::support
