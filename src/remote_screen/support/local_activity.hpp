#pragma once

#include <cstdint>
#include <optional>

#include "platform/clock.hpp"
#include "platform/pointer.hpp"

namespace zm {
class App;
}

namespace zm::remote_screen::support {

// Tells a real movement of the local mouse from the movement injected input causes, while the
// privacy curtain is up. One per process, behind its own lock.
struct LocalActivityRecord {
    std::optional<platform::Clock::MonotonicTime> last_injected_at;
    std::optional<platform::Point> baseline;             // where the curtain compares the cursor against
    std::optional<platform::Point> last_injected_point;  // the cursor right after the last injection
    bool tracking = false;                               // a curtain is up
    // Injected pointer events begun, and those whose cursor has not been noted yet. They outlive
    // arming and clearing, since an injection may be under way across either.
    std::uint64_t injections_begun = 0;
    std::uint32_t injections_in_flight = 0;
};

// Brackets the sending of injected pointer events. While one is in flight the desktop may already
// show its move with nothing noted yet, so the curtain decides nothing; at the end, while
// tracking, the cursor's new place becomes the baseline, so the curtain does not take the
// injection for the user. The record's lock is never held while the events are sent.
class InjectedPointerMove {
public:
    explicit InjectedPointerMove(App& app);
    ~InjectedPointerMove();
    InjectedPointerMove(const InjectedPointerMove&) = delete;
    InjectedPointerMove& operator=(const InjectedPointerMove&) = delete;

private:
    App& app_;
};

// A curtain comes up: tracking starts from where the cursor is now.
void arm_local_activity(App& app);
// The curtain is gone.
void clear_local_activity(App& app);

// One look of the curtain at the pointer: true when the user moved it. Otherwise the baseline
// follows the cursor, unless an injected pointer event was in flight or began during the look:
// then the look decides nothing and changes nothing.
bool local_mouse_moved(App& app);

// Whether the cursor at `now_at` moved by itself since the last round.
bool local_activity_detected(platform::Point now_at, std::optional<platform::Point> baseline,
                             std::optional<platform::Point> last_injected_point,
                             std::optional<platform::Clock::MonotonicTime> last_injected_at,
                             platform::Clock::MonotonicTime now);

}  // namespace zm::remote_screen::support
