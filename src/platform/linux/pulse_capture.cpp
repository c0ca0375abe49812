#include "platform/linux/pulse_capture.hpp"

#include <optional>
#include <string>

#include "platform/linux/pulse_session.hpp"

namespace zm::platform::linux_pulse {
namespace {

// Small fragments, so that each 15 ms drain finds what has played since the last.
constexpr pa_usec_t FRAGMENT_TIME = 10 * PA_USEC_PER_MSEC;

using Error = std::unexpected<std::string>;

// The stages name the failures as the page knows them: reaching the sound system, finding the
// default output, setting the recording up and starting it.
Error failed(std::string_view stage, const std::string& text) {
    return Error(std::string(stage) + ": " + text);
}

struct DefaultSink {
    std::optional<std::string> name;
    std::optional<std::string> monitor;
    // What the sink plays, and so what its monitor records.
    pa_sample_spec native{};
    pa_channel_map map{};
};

class PulseCapture final : public AudioCapture {
public:
    PulseCapture(std::unique_ptr<PulseSession> session, pa_stream* stream, const pa_sample_spec& recorded)
        : session_(std::move(session)),
          stream_(stream),
          format_{
              .sample_rate = recorded.rate, .channels = recorded.channels, .bits_per_sample = 32, .is_float = true} {}
    ~PulseCapture() override {
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }

    AudioFormat format() const override { return format_; }

    void drain(const std::function<void(const AudioPacket&)>& take) override {
        session_->dispatch_pending();
        const std::size_t frame_bytes = format_.channels * sizeof(float);
        while (pa_stream_get_state(stream_) == PA_STREAM_READY) {
            const void* data = nullptr;
            std::size_t size = 0;
            if (pa_stream_peek(stream_, &data, &size) < 0 || size == 0) return;
            const std::size_t frames = size / frame_bytes;
            // No data with a size is a hole in the recording: that much silence.
            if (data) {
                take({frames, {static_cast<const float*>(data), frames * format_.channels}});
            } else {
                take({frames, {}});
            }
            pa_stream_drop(stream_);
        }
    }

private:
    std::unique_ptr<PulseSession> session_;
    pa_stream* stream_;
    AudioFormat format_;
};

}  // namespace

std::expected<std::unique_ptr<AudioCapture>, std::string> PulseAudioSource::open() {
    auto session = std::make_unique<PulseSession>();
    if (auto connected = session->connect(); !connected) return failed("audio_enum", connected.error());

    DefaultSink sink;
    auto on_server = [](pa_context*, const pa_server_info* info, void* self) {
        if (info && info->default_sink_name) static_cast<DefaultSink*>(self)->name = info->default_sink_name;
    };
    if (auto done = session->finish(pa_context_get_server_info(session->context(), on_server, &sink)); !done)
        return failed("audio_endpoint", done.error());
    if (!sink.name) return failed("audio_endpoint", pa_strerror(PA_ERR_NOENTITY));
    auto on_sink = [](pa_context*, const pa_sink_info* info, int eol, void* self) {
        if (eol != 0 || !info || !info->monitor_source_name) return;
        auto& sink = *static_cast<DefaultSink*>(self);
        sink.monitor = info->monitor_source_name;
        sink.native = info->sample_spec;
        sink.map = info->channel_map;
    };
    if (auto done = session->finish(
            pa_context_get_sink_info_by_name(session->context(), sink.name->c_str(), on_sink, &sink));
        !done)
        return failed("audio_endpoint", done.error());
    if (!sink.monitor) return failed("audio_endpoint", pa_strerror(PA_ERR_NOENTITY));

    // Recorded at the sink's own rate and channels, so that nothing is resampled or mixed down on
    // the way; the server converts only the samples to floats.
    const pa_sample_spec sample_format{PA_SAMPLE_FLOAT32LE, sink.native.rate, sink.native.channels};
    if (!pa_sample_spec_valid(&sample_format) || !pa_channel_map_compatible(&sink.map, &sample_format))
        return failed("audio_mix_format", pa_strerror(PA_ERR_NOTSUPPORTED));
    pa_stream* stream = pa_stream_new(session->context(), "Screen sharing audio", &sample_format, &sink.map);
    if (!stream) return failed("audio_init", session->error_text());
    const pa_buffer_attr buffer{
        .maxlength = static_cast<std::uint32_t>(-1),
        .tlength = static_cast<std::uint32_t>(-1),
        .prebuf = static_cast<std::uint32_t>(-1),
        .minreq = static_cast<std::uint32_t>(-1),
        .fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(FRAGMENT_TIME, &sample_format)),
    };
    PulseSession& connection = *session;
    auto capture = std::make_unique<PulseCapture>(std::move(session), stream, sample_format);
    if (pa_stream_connect_record(stream, sink.monitor->c_str(), &buffer, PA_STREAM_ADJUST_LATENCY) < 0)
        return failed("audio_start", connection.error_text());
    if (auto ready = connection.wait_until([&] {
            const pa_stream_state_t state = pa_stream_get_state(stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        });
        !ready)
        return failed("audio_start", ready.error());
    if (pa_stream_get_state(stream) != PA_STREAM_READY) return failed("audio_start", connection.error_text());
    return capture;
}

}  // namespace zm::platform::linux_pulse
