#pragma once

#include "platform/audio_source.hpp"

namespace zm::platform::linux_pulse {

// Records the monitor of the Pulse server's default sink (what the speakers play) at the sink's
// own sample rate and channels, as 32-bit float samples converted by the server. Each capture has
// a connection of its own, driven by the thread that drains it.
class PulseAudioSource final : public AudioSource {
public:
    std::expected<std::unique_ptr<AudioCapture>, std::string> open() override;
};

}  // namespace zm::platform::linux_pulse
