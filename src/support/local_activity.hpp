#pragma once

#include <optional>

#include "platform/clock.hpp"
#include "platform/pointer.hpp"

namespace zm {
class App;
}

namespace zm::support {

// Tells a real movement of the local mouse from the movement injected input causes, while the
// privacy curtain is up. One per process, behind its own lock.
struct LocalActivityRecord {
    std::optional<platform::Clock::MonotonicTime> last_injected_at;
    std::optional<platform::Point> baseline;             // where the curtain compares the cursor against
    std::optional<platform::Point> last_injected_point;  // the cursor right after the last injection
    bool tracking = false;                               // a curtain is up
};

// Called after each injected pointer event: while tracking, the cursor's new place becomes
// the baseline, so the curtain does not take the injection for the user.
void note_injected_pointer_move(App& app);

// Whether the cursor at `now_at` moved by itself since the last round.
bool local_activity_detected(platform::Point now_at, std::optional<platform::Point> baseline,
                             std::optional<platform::Point> last_injected_point,
                             std::optional<platform::Clock::MonotonicTime> last_injected_at,
                             platform::Clock::MonotonicTime now);

}  // namespace zm::support
