#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zm::remote {

// Macro and deck runs: at most one at a time, and a generation that stopping moves on. A run
// remembers the generation it started under and is over as soon as the two differ. Waiting runs
// are woken at once, so a switch-off never waits for the end of a delay slice.
class RunSignal {
  public:
    // Admits a run unless one is going.
    bool try_begin_run();
    // Called by the run itself when it has let go of everything.
    void end_run();
    bool running() const { return running_.load(); }

    std::uint64_t current() const { return generation_.load(); }
    bool stopped(std::uint64_t start) const { return generation_.load() != start; }
    void stop_runs();

    // Sleeps for `duration` unless the run started under `start` is stopped first; answers
    // whether it slept the whole time.
    bool sleep_unless_stopped(std::uint64_t start, std::chrono::milliseconds duration);
    // Waits up to `timeout` for the running run to end; answers whether none is running.
    bool wait_until_idle(std::chrono::milliseconds timeout);

  private:
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<bool> running_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
};

}  // namespace zm::remote
