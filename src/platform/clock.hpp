#pragma once

#include <chrono>
#include <stop_token>

namespace zm::platform {

// Time as the program reads it. Durations and ages use the monotonic clock; stored times use
// the wall clock. Tests drive a manual clock through this interface, waits included, so no
// test ever sleeps for real.
class Clock {
public:
    using MonotonicTime = std::chrono::steady_clock::time_point;
    using WallTime = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;
    virtual MonotonicTime monotonic_now() const = 0;
    virtual WallTime wall_now() const = 0;
    // Blocks the calling thread until the monotonic time reaches the deadline or a stop is
    // requested; answers false when the stop cut the wait short.
    virtual bool sleep_until(MonotonicTime deadline, std::stop_token stop) const = 0;
    // Waits while the monotonic clock moves on by the duration.
    virtual void sleep_for(std::chrono::nanoseconds duration) const {
        (void)sleep_until(monotonic_now() + duration, std::stop_token());
    }
};

class SystemClock final : public Clock {
public:
    MonotonicTime monotonic_now() const override { return std::chrono::steady_clock::now(); }
    WallTime wall_now() const override { return std::chrono::system_clock::now(); }
    bool sleep_until(MonotonicTime deadline, std::stop_token stop) const override;
};

}  // namespace zm::platform
