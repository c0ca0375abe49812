#include "platform/linux/pulse_audio.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/linux/pulse_session.hpp"

namespace zm::platform::linux_pulse {
namespace {

constexpr const char* DEFAULT_SINK = "@DEFAULT_SINK@";

struct SinkReading {
    std::optional<pa_cvolume> volume;
    bool muted = false;
    bool failed = false;
};

std::expected<pa_cvolume, std::string> read_sink(PulseSession& session, bool& muted) {
    SinkReading reading;
    auto on_sink = [](pa_context*, const pa_sink_info* info, int eol, void* self) {
        auto* reading = static_cast<SinkReading*>(self);
        if (eol < 0) reading->failed = true;
        if (eol == 0 && info) {
            reading->volume = info->volume;
            reading->muted = info->mute != 0;
        }
    };
    if (auto done = session.finish(
            pa_context_get_sink_info_by_name(session.context(), DEFAULT_SINK, on_sink, &reading));
        !done)
        return std::unexpected(done.error());
    if (reading.failed) return std::unexpected(session.error_text());
    if (!reading.volume) return std::unexpected(pa_strerror(PA_ERR_NOENTITY));
    muted = reading.muted;
    return *reading.volume;
}

}  // namespace

std::expected<Volume, std::string> PulseAudioEndpoint::volume() {
    PulseSession session;
    if (auto connected = session.connect(); !connected) return std::unexpected(connected.error());
    bool muted = false;
    const auto sink = read_sink(session, muted);
    if (!sink) return std::unexpected(sink.error());
    const double level = static_cast<double>(pa_cvolume_max(&*sink)) / PA_VOLUME_NORM;
    // Pulse allows boosting past 100 %; the level is a share of the normal full volume.
    return Volume{static_cast<float>(std::clamp(level, 0.0, 1.0)), muted};
}

std::expected<void, std::string> PulseAudioEndpoint::set_level(float level) {
    PulseSession session;
    if (auto connected = session.connect(); !connected) return std::unexpected(connected.error());
    bool muted = false;
    auto sink = read_sink(session, muted);
    if (!sink) return std::unexpected(sink.error());
    const auto volume = static_cast<pa_volume_t>(std::lround(std::clamp(level, 0.0f, 1.0f) * PA_VOLUME_NORM));
    pa_cvolume_set(&*sink, sink->channels, volume);
    return session.finish(pa_context_set_sink_volume_by_name(session.context(), DEFAULT_SINK, &*sink,
                                                             &PulseSession::on_success, &session));
}

std::expected<void, std::string> PulseAudioEndpoint::set_muted(bool muted) {
    PulseSession session;
    if (auto connected = session.connect(); !connected) return std::unexpected(connected.error());
    return session.finish(pa_context_set_sink_mute_by_name(session.context(), DEFAULT_SINK, muted,
                                                           &PulseSession::on_success, &session));
}

}  // namespace zm::platform::linux_pulse
