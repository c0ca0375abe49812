#include "remote/shutdown_timer.hpp"

#include <chrono>
#include <string>
#include <string_view>

namespace zm::remote {
namespace {

constexpr std::string_view SHUTDOWN_MESSAGE =
    "Scheduled from Zolmar PC Remote. Cancel it from your phone, or run: ";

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
    // Only one shutdown may be pending; whatever the cancel says, the new schedule replaces it.
    (void)power.cancel_shutdown();
    return power.schedule_shutdown(seconds,
                                   std::string(SHUTDOWN_MESSAGE) + std::string(power.cancel_command()));
}

}  // namespace zm::remote
