#include "platform/clock.hpp"

#include <condition_variable>
#include <mutex>

namespace zm::platform {

bool SystemClock::sleep_until(MonotonicTime deadline, std::stop_token stop) const {
    // Nothing but a stop request ever notifies, so the wait ends at the deadline or the stop.
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_until(lock, stop, deadline, [] { return false; });
    return !stop.stop_requested();
}

}  // namespace zm::platform
