#pragma once

#include "platform/audio_source.hpp"

namespace zm::platform::linux_pulse {

// Records the monitor of the Pulse server's default sink (what the speakers play) as 48 kHz
// stereo 32-bit float, converted by the server from whatever the sink plays. Each capture has a
// connection of its own, driven by the thread that drains it.
class PulseAudioSource final : public AudioSource {
public:
    std::expected<std::unique_ptr<AudioCapture>, std::string> open() override;
};

}  // namespace zm::platform::linux_pulse
