#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/guarded.hpp"
#include "platform/clock.hpp"
#include "remote_screen/capture_context.hpp"
#include "remote_screen/monitors.hpp"
#include "remote_screen/support/local_activity.hpp"

namespace zm::remote_screen::support {

// Helper input is bounded to a sustained rate with short bursts, whatever the page sends.
inline constexpr double INPUT_TOKENS_PER_SECOND = 90;
inline constexpr double INPUT_TOKEN_CAPACITY = 120;
// The local mouse takes over when it is found more than this far from the helper's last point.
inline constexpr std::int64_t TAKEOVER_PX = 12;
inline constexpr auto TAKEOVER_PAUSE = std::chrono::milliseconds(1500);
// Helper pointer input never lands on the HUD or this close around it.
inline constexpr std::int32_t HUD_MARGIN_PX = 8;
inline constexpr auto WATCHDOG_PERIOD = std::chrono::milliseconds(25);
inline constexpr std::size_t HELPER_NAME_MAX = 48;

// One running support session.
struct SupportSession {
    std::string helper_name;
    // Taken at the start and kept for the whole session.
    std::vector<remote_screen::MonitorInfo> monitors;
    platform::Clock::MonotonicTime last_refill;
    // While set and in the future, helper pointer input is dropped: the local user took over.
    std::optional<platform::Clock::MonotonicTime> pause_until;
    // Virtual keys the helper pressed and has not released.
    std::set<std::uint16_t> held_keys;
    // The monitor the helper's fractions refer to.
    std::uint64_t selected_monitor = 0;
    double input_tokens = INPUT_TOKEN_CAPACITY;
    // Where helper pointer input was last injected, in desktop pixels.
    bool has_last_point = false;
    std::int32_t last_point_x = 0;
    std::int32_t last_point_y = 0;
    // Bit b: the helper holds button b (0 left, 1 middle, 2 right).
    std::uint8_t held_buttons = 0;
};

// Starts a detached thread running f; the error is the system's text when it cannot.
using ThreadStarter = std::function<std::expected<void, std::string>(std::function<void()> f)>;
std::expected<void, std::string> start_detached_thread(std::function<void()> f);

// The support session's state: empty until a session starts.
struct SupportState {
    // Support frames have a capture cache of their own, apart from screen sharing's.
    remote_screen::CaptureContext capture;
    // Moves on at every start and every end; a watchdog ends when it no longer matches its copy.
    std::atomic<std::uint64_t> generation{0};
    Guarded<std::optional<SupportSession>> session;
    std::atomic<bool> active{false};
    std::atomic<bool> armed{false};
    std::atomic<bool> clip_allowed{false};
    Guarded<LocalActivityRecord> local_activity;
    // How the watchdog is started; tests put a failing one in its place.
    ThreadStarter start_thread = start_detached_thread;
};

}  // namespace zm::remote_screen::support
