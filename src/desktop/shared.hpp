#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "base/encoding.hpp"
#include "base/guarded.hpp"
#include "platform/clock.hpp"
#include "update/updater.hpp"

namespace zm::desktop {

// A downloaded, signature-checked update waiting to be installed, held whole in memory.
struct PendingUpdate {
    update::UpdateDescription description;
    Bytes package;
};

// The state of the main web view last applied.
enum class MainViewState : std::uint8_t { unset = 0, background = 1, foreground = 2 };

// The shell's application-wide state.
struct Shared {
    using Stamped = std::pair<std::string, platform::Clock::MonotonicTime>;

    GuardedSlot<Stamped> sign_in_state;       // pending browser sign-in state, and when it was issued
    GuardedSlot<Stamped> last_external_open;  // last URL handed to the system browser, and when
    GuardedSlot<PendingUpdate> pending_update;
    std::atomic<bool> exiting{false};
    std::atomic<bool> update_in_progress{false};
    std::atomic<MainViewState> main_view_state{MainViewState::unset};
};

}  // namespace zm::desktop
