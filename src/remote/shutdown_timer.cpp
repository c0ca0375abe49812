#include "remote/shutdown_timer.hpp"

#include <chrono>

namespace zm::remote {
namespace {

constexpr const char* SHUTDOWN_MESSAGE =
    "Scheduled from Zolmar PC Remote. Cancel it from your phone, or run: shutdown /a";

}  // namespace

double now_epoch_seconds(const platform::Clock& clock) {
    const auto since = std::chrono::duration<double>(clock.wall_now().time_since_epoch()).count();
    return since > 0 ? since : 0.0;
}

OrderedJson shutdown_timer_status(const std::optional<ShutdownTimer>& timer, double now_epoch) {
    if (!timer) return {{"active", false}, {"remaining", 0.0}, {"duration", 0}};
    const double remaining = timer->deadline_epoch_s - now_epoch;
    return {
        {"active", true}, {"remaining", remaining > 0 ? remaining : 0.0}, {"duration", timer->duration_s}};
}

bool schedule_shutdown(platform::Power& power, std::uint64_t seconds) {
    // Only one shutdown may be pending; a failed cancel just means none was.
    (void)power.cancel_shutdown();
    return power.schedule_shutdown(seconds, SHUTDOWN_MESSAGE);
}

}  // namespace zm::remote
