#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/curtain_window.hpp"
#include "platform/key_state.hpp"

namespace zm {
class App;
}

namespace zm::remote_screen {

// The privacy curtain: a window over every monitor that hides the local screens while a viewer
// works, and ends itself when someone at the computer acts.
struct CurtainFlags {
    // Held for each start, stop and end of a curtain (never while waiting), so that they follow
    // one another whole; the curtain thread reads the two atomics without it.
    std::mutex changes;
    // True from a start until the curtain ends or is stopped.
    std::atomic<bool> running{false};
    // Moved on by each start of a new curtain, each stop and each end; a curtain thread ends as
    // soon as the value its start produced is gone.
    std::atomic<std::uint64_t> generation{0};
};

inline constexpr std::string_view CURTAIN_NOTICE =
    "Privacy curtain is on \u2014 Zolmar PC Remote\r\nPress Ctrl+Alt+Esc or move your mouse to turn off";

// The window over the virtual desktop (at least 320 x 240) and where its notice goes.
platform::CurtainLook curtain_look(const platform::DesktopRect& virtual_desktop);

// Raises the curtain, or succeeds at once when it is up. Waits up to 2 s for the window; errors
// "curtain_timeout", "curtain_unsupported" (the system cannot keep it out of captures) and
// "curtain_window_failed: " with the system's reason.
std::expected<void, std::string> start_privacy_curtain(App& app);

// Takes the curtain down without telling the page; its thread removes the window within a round.
void stop_privacy_curtain(App& app);

// Ctrl, Alt and Esc all held right now (either side's Ctrl and Alt).
bool ctrl_alt_esc_pressed(const platform::KeyState& keys);

}  // namespace zm::remote_screen
