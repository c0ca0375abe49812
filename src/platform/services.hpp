#pragma once

#include "platform/clock.hpp"

namespace zm::platform {

// The desktop services the subsystems use, one implementation per operating system.
struct PlatformServices {
    Clock& clock;
};

}  // namespace zm::platform
