#include "remote/run_signal.hpp"

namespace zm::remote {

bool RunSignal::try_begin_run() {
    bool idle = false;
    return running_.compare_exchange_strong(idle, true);
}

// Changes are made under the mutex, so a waiter between its check and its wait cannot miss them.
void RunSignal::end_run() {
    {
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    changed_.notify_all();
}

void RunSignal::stop_runs() {
    {
        std::lock_guard lock(mutex_);
        ++generation_;
    }
    changed_.notify_all();
}

bool RunSignal::sleep_unless_stopped(std::uint64_t start, std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, duration, [&] { return stopped(start); });
}

bool RunSignal::wait_until_idle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return !running_.load(); });
}

}  // namespace zm::remote
