#pragma once

#include "platform/audio_endpoint.hpp"

namespace zm::platform::linux_pulse {

// The default sink of the PulseAudio server (PipeWire's Pulse server too), reached afresh for
// each call so that a server restarted meanwhile is found again.
class PulseAudioEndpoint final : public AudioEndpoint {
public:
    std::expected<Volume, std::string> volume() override;
    std::expected<void, std::string> set_level(float level) override;
    std::expected<void, std::string> set_muted(bool muted) override;
};

}  // namespace zm::platform::linux_pulse
