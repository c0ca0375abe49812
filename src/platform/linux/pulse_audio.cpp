#include "platform/linux/pulse_audio.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace zm::platform::linux_pulse {
namespace {

constexpr const char* DEFAULT_SINK = "@DEFAULT_SINK@";
// A server that does not answer within this long counts as unreachable.
constexpr pa_usec_t ANSWER_TIME = 3 * PA_USEC_PER_SEC;

// One connection to the server on a private main loop, driven until each answer arrives.
class Session {
public:
    Session() : loop_(pa_mainloop_new()) {
        context_ = pa_context_new(pa_mainloop_get_api(loop_), "Zolmar Desktop");
        timer_ = pa_mainloop_get_api(loop_)->time_new(pa_mainloop_get_api(loop_), nullptr, on_time_up, this);
    }
    ~Session() {
        pa_mainloop_get_api(loop_)->time_free(timer_);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_mainloop_free(loop_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    std::expected<void, std::string> connect() {
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return failure();
        start_clock();
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY) return {};
            if (!PA_CONTEXT_IS_GOOD(state)) return failure();
            if (!iterate()) return std::unexpected(pa_strerror(PA_ERR_TIMEOUT));
        }
    }

    // Waits for the operation; an operation the server refused gives its error.
    std::expected<void, std::string> finish(pa_operation* operation) {
        if (!operation) return failure();
        start_clock();
        while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
            if (!iterate()) {
                pa_operation_cancel(operation);
                pa_operation_unref(operation);
                return std::unexpected(pa_strerror(PA_ERR_TIMEOUT));
            }
        }
        pa_operation_unref(operation);
        if (!succeeded_) return failure();
        return {};
    }

    pa_context* context() { return context_; }
    static void on_success(pa_context*, int success, void* self) {
        static_cast<Session*>(self)->succeeded_ = success;
    }
    static void on_sink(pa_context*, const pa_sink_info* info, int eol, void* self) {
        auto* session = static_cast<Session*>(self);
        if (eol < 0) session->succeeded_ = false;
        if (eol == 0 && info) {
            session->sink_ = info->volume;
            session->muted_ = info->mute != 0;
        }
    }

    std::optional<pa_cvolume> sink_;
    bool muted_ = false;

private:
    std::unexpected<std::string> failure() {
        return std::unexpected<std::string>(pa_strerror(pa_context_errno(context_)));
    }

    void start_clock() {
        timed_out_ = false;
        succeeded_ = true;
        pa_mainloop_get_api(loop_)->time_restart(timer_, nullptr);
        timeval when;
        pa_timeval_add(pa_gettimeofday(&when), ANSWER_TIME);
        pa_mainloop_get_api(loop_)->time_restart(timer_, &when);
    }
    bool iterate() { return pa_mainloop_iterate(loop_, 1, nullptr) >= 0 && !timed_out_; }
    static void on_time_up(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
        static_cast<Session*>(self)->timed_out_ = true;
    }

    pa_mainloop* loop_;
    pa_context* context_;
    pa_time_event* timer_;
    bool timed_out_ = false;
    bool succeeded_ = true;
};

std::expected<pa_cvolume, std::string> read_sink(Session& session, bool& muted) {
    if (auto done = session.finish(
            pa_context_get_sink_info_by_name(session.context(), DEFAULT_SINK, &Session::on_sink, &session));
        !done)
        return std::unexpected(done.error());
    if (!session.sink_) return std::unexpected(pa_strerror(PA_ERR_NOENTITY));
    muted = session.muted_;
    return *session.sink_;
}

}  // namespace

std::expected<Volume, std::string> PulseAudioEndpoint::volume() {
    Session session;
    if (auto connected = session.connect(); !connected) return std::unexpected(connected.error());
    bool muted = false;
    const auto sink = read_sink(session, muted);
    if (!sink) return std::unexpected(sink.error());
    const double level = static_cast<double>(pa_cvolume_max(&*sink)) / PA_VOLUME_NORM;
    // Pulse allows boosting past 100 %; the level is a share of the normal full volume.
    return Volume{static_cast<float>(std::clamp(level, 0.0, 1.0)), muted};
}

std::expected<void, std::string> PulseAudioEndpoint::set_level(float level) {
    Session session;
    if (auto connected = session.connect(); !connected) return std::unexpected(connected.error());
    bool muted = false;
    auto sink = read_sink(session, muted);
    if (!sink) return std::unexpected(sink.error());
    const auto volume = static_cast<pa_volume_t>(std::lround(std::clamp(level, 0.0f, 1.0f) * PA_VOLUME_NORM));
    pa_cvolume_set(&*sink, sink->channels, volume);
    return session.finish(pa_context_set_sink_volume_by_name(session.context(), DEFAULT_SINK, &*sink,
                                                             &Session::on_success, &session));
}

std::expected<void, std::string> PulseAudioEndpoint::set_muted(bool muted) {
    Session session;
    if (auto connected = session.connect(); !connected) return std::unexpected(connected.error());
    return session.finish(pa_context_set_sink_mute_by_name(session.context(), DEFAULT_SINK, muted,
                                                           &Session::on_success, &session));
}

}  // namespace zm::platform::linux_pulse
