#pragma once

#include <chrono>

namespace zm::platform {

// Time as the program reads it. Durations and ages use the monotonic clock; stored times use
// the wall clock. Tests drive a manual clock through this interface.
class Clock {
public:
    using MonotonicTime = std::chrono::steady_clock::time_point;
    using WallTime = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;
    virtual MonotonicTime monotonic_now() const = 0;
    virtual WallTime wall_now() const = 0;
};

class SystemClock final : public Clock {
public:
    MonotonicTime monotonic_now() const override { return std::chrono::steady_clock::now(); }
    WallTime wall_now() const override { return std::chrono::system_clock::now(); }
};

}  // namespace zm::platform
