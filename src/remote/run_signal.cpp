#include "remote/run_signal.hpp"

namespace zm::remote {

void RunSignal::stop_runs() {
    {
        // Under the mutex, so a run between its check and its wait cannot miss the wake-up.
        std::lock_guard lock(mutex_);
        ++generation_;
    }
    wake_.notify_all();
}

bool RunSignal::sleep_unless_stopped(std::uint64_t start, std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    return !wake_.wait_for(lock, duration, [&] { return stopped(start); });
}

}  // namespace zm::remote
