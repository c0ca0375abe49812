#include <gtest/gtest.h>

#include "remote/injection.hpp"
#include "remote_screen/records.hpp"
#include "remote_screen/support/local_activity.hpp"
#include "remote_screen/support/support_state.hpp"
#include "remote_screen/viewer_input.hpp"
#include "shell/app.hpp"
#include "sim/test_app.hpp"

namespace zm::remote_screen::support {
namespace {

using namespace std::chrono_literals;
using platform::Point;

class LocalActivity : public testing::Test {
protected:
    LocalActivityRecord record() { return sim.app->state<SupportState>().local_activity.get(); }
    void start_tracking(Point at) {
        sim.app->state<SupportState>().local_activity.set({std::nullopt, at, at, true});
    }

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

// The two roads by which injected pointer events reach the desktop, each taking the pointer far
// from (100, 100).
struct Road {
    const char* name;
    void (*move)(App& app);
};
const Road ROADS[] = {
    {"viewer",
     [](App& app) {
         const auto packet =
             remote_screen::read_remote_screen_input(Json{{"t", "move"}, {"x", 0.5}, {"y", 0.5}});
         ASSERT_TRUE(packet);
         ASSERT_TRUE(remote_screen::apply_remote_screen_input(app, *packet));
     }},
    {"pc remote", [](App& app) { remote::injector_for(app).send_pointer_move(400, 300, false); }},
};

// Whatever the order in which the desktop, the note and the curtain's look come, the look never
// takes an injected move for the user's, and the user's own move after it still counts.
TEST_F(LocalActivity, NoLookDecidesOnAnInjectionItsNoteHasNotCaughtUpWith) {
    for (const Road& road : ROADS) {
        SCOPED_TRACE(road.name);
        sim.desktop.pointer.set_position(Point{100, 100});
        arm_local_activity(*sim.app);
        sim.desktop.clock.advance(1s);
        // The desktop has moved the pointer and the sender has not returned.
        std::optional<bool> moved;
        std::optional<LocalActivityRecord> seen;
        sim.desktop.input.on_next_send([&] {
            moved = local_mouse_moved(*sim.app);
            seen = record();
        });
        road.move(*sim.app);
        ASSERT_TRUE(moved);
        EXPECT_FALSE(*moved);
        EXPECT_EQ(seen->baseline, (Point{100, 100}));
        const auto injected_at = sim.desktop.pointer.position();
        EXPECT_EQ(record().baseline, injected_at);
        EXPECT_FALSE(local_mouse_moved(*sim.app));

        // The look read the pointer before the injection and decides after its note.
        sim.desktop.pointer.set_position(Point{100, 100});
        arm_local_activity(*sim.app);
        sim.desktop.clock.advance(1s);
        sim.desktop.pointer.on_next_read([&] { road.move(*sim.app); });
        EXPECT_FALSE(local_mouse_moved(*sim.app));
        EXPECT_EQ(record().baseline, injected_at);
        EXPECT_FALSE(local_mouse_moved(*sim.app));

        sim.desktop.clock.advance(45ms);
        sim.desktop.pointer.set_position(Point{injected_at->x + 19, injected_at->y});
        EXPECT_TRUE(local_mouse_moved(*sim.app));
        clear_local_activity(*sim.app);
        EXPECT_EQ(record().injections_in_flight, 0u);
    }
}

// An injection under way when the curtain comes up or goes down is still noted once, as the
// record then stands.
TEST_F(LocalActivity, AnInjectionSpanningAnArmOrAClearIsNotedAsTheRecordThenStands) {
    sim.desktop.pointer.set_position(Point{10, 10});
    {
        const InjectedPointerMove injected(*sim.app);
        arm_local_activity(*sim.app);
        // Whether the reading is before or after the move is unknown: the note sets it.
        EXPECT_TRUE(record().tracking);
        EXPECT_FALSE(record().baseline);
        sim.desktop.pointer.set_position(Point{300, 200});
    }
    EXPECT_EQ(record().baseline, (Point{300, 200}));
    EXPECT_EQ(record().last_injected_point, (Point{300, 200}));
    EXPECT_EQ(record().last_injected_at, sim.desktop.clock.monotonic_now());
    {
        const InjectedPointerMove injected(*sim.app);
        clear_local_activity(*sim.app);
    }
    const LocalActivityRecord cleared = record();
    EXPECT_FALSE(cleared.tracking);
    EXPECT_FALSE(cleared.baseline);
    EXPECT_FALSE(cleared.last_injected_at);
    EXPECT_EQ(cleared.injections_in_flight, 0u);
    EXPECT_EQ(cleared.injections_begun, 2u);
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
}  // namespace zm::remote_screen::support
