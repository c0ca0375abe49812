#pragma once

#include <cstdint>
#include <optional>

#include "base/json.hpp"
#include "platform/clock.hpp"
#include "platform/power.hpp"
#include "remote/records.hpp"

namespace zm::remote {

// Seconds since the Unix epoch with the fraction; 0.0 before it.
double now_epoch_seconds(const platform::Clock& clock);

// What clients see of the timer: {"active", "remaining" (seconds, never below 0), "duration"}.
OrderedJson shutdown_timer_status(const std::optional<ShutdownTimer>& timer, double now_epoch);

// Replaces any pending shutdown with one after `seconds`; true when it was scheduled.
bool schedule_shutdown(platform::Power& power, std::uint64_t seconds);

}  // namespace zm::remote
