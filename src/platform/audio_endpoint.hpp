#pragma once

#include <expected>
#include <string>

namespace zm::platform {

struct Volume {
    float level = 0;  // 0..1
    bool muted = false;
    bool operator==(const Volume&) const = default;
};

// The master volume of the default output device. Errors are the audio system's own text.
class AudioEndpoint {
public:
    virtual ~AudioEndpoint() = default;
    virtual std::expected<Volume, std::string> volume() = 0;
    // level lies within 0..1.
    virtual std::expected<void, std::string> set_level(float level) = 0;
    virtual std::expected<void, std::string> set_muted(bool muted) = 0;
};

}  // namespace zm::platform
