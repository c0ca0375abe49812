#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "base/guarded.hpp"
#include "base/hook.hpp"
#include "platform/clock.hpp"

namespace zm {
class App;
}

namespace zm::desktop {

// The state of the main web view last applied.
enum class MainViewState : std::uint8_t { unset = 0, background = 1, foreground = 2 };

// The shell's application-wide state.
struct Shared {
    using Stamped = std::pair<std::string, platform::Clock::MonotonicTime>;

    GuardedSlot<Stamped> sign_in_state;       // pending browser sign-in state, and when it was issued
    GuardedSlot<Stamped> last_external_open;  // last URL handed to the system browser, and when
    std::atomic<bool> exiting{false};
    std::atomic<MainViewState> main_view_state{MainViewState::unset};

    // What the desktop shell's services ask of the subsystems above them; the composition root
    // sets both before any window exists.
    // Whether a PC Remote or support session runs, which keeps the main web view in front.
    Hook<bool(App&)> session_running{"session_running"};
    // Called once the main window has been closed to the tray.
    Hook<void(App&)> after_close_to_tray{"after_close_to_tray"};
};

}  // namespace zm::desktop
