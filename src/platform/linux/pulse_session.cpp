#include "platform/linux/pulse_session.hpp"

namespace zm::platform::linux_pulse {
namespace {

constexpr pa_usec_t ANSWER_TIME = 3 * PA_USEC_PER_SEC;
// Bounds one dispatch round, so a flood of events never holds up its caller.
constexpr int MOST_EVENTS_PER_ROUND = 64;

}  // namespace

PulseSession::PulseSession() : loop_(pa_mainloop_new()) {
    pa_mainloop_api* api = pa_mainloop_get_api(loop_);
    context_ = pa_context_new(api, "Zolmar Desktop");
    timer_ = api->time_new(api, nullptr, on_time_up, this);
}

PulseSession::~PulseSession() {
    pa_mainloop_get_api(loop_)->time_free(timer_);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    pa_mainloop_free(loop_);
}

std::expected<void, std::string> PulseSession::connect() {
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return std::unexpected(error_text());
    start_clock();
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY) return {};
        if (!PA_CONTEXT_IS_GOOD(state)) return std::unexpected(error_text());
        if (!iterate()) return std::unexpected(pa_strerror(PA_ERR_TIMEOUT));
    }
}

std::expected<void, std::string> PulseSession::finish(pa_operation* operation) {
    if (!operation) return std::unexpected(error_text());
    start_clock();
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        if (!iterate()) {
            pa_operation_cancel(operation);
            pa_operation_unref(operation);
            return std::unexpected(pa_strerror(PA_ERR_TIMEOUT));
        }
    }
    pa_operation_unref(operation);
    if (!succeeded_) return std::unexpected(error_text());
    return {};
}

void PulseSession::dispatch_pending() {
    for (int i = 0; i < MOST_EVENTS_PER_ROUND; ++i)
        if (pa_mainloop_iterate(loop_, 0, nullptr) <= 0) return;
}

std::string PulseSession::error_text() const {
    return pa_strerror(pa_context_errno(context_));
}

void PulseSession::on_success(pa_context*, int success, void* self) {
    static_cast<PulseSession*>(self)->succeeded_ = success;
}

void PulseSession::start_clock() {
    timed_out_ = false;
    succeeded_ = true;
    timeval when;
    pa_timeval_add(pa_gettimeofday(&when), ANSWER_TIME);
    pa_mainloop_get_api(loop_)->time_restart(timer_, &when);
}

bool PulseSession::iterate() {
    return pa_mainloop_iterate(loop_, 1, nullptr) >= 0 && !timed_out_;
}

void PulseSession::on_time_up(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
    static_cast<PulseSession*>(self)->timed_out_ = true;
}

}  // namespace zm::platform::linux_pulse
