#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zm::remote {

// The generation of macro and deck runs. Stopping moves it on; a run remembers the value it
// started under and is over as soon as the two differ. Waiting runs are woken at once, so a
// switch-off never waits for the end of a delay slice.
class RunSignal {
public:
    std::uint64_t current() const { return generation_.load(); }
    bool stopped(std::uint64_t start) const { return generation_.load() != start; }

    void stop_runs();

    // Sleeps for `duration` unless the run started under `start` is stopped first; answers
    // whether it slept the whole time.
    bool sleep_unless_stopped(std::uint64_t start, std::chrono::milliseconds duration);

private:
    std::atomic<std::uint64_t> generation_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
};

}  // namespace zm::remote
