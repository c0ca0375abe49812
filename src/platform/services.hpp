#pragma once

#include "platform/clock.hpp"
#include "platform/detached_desktop.hpp"
#include "platform/input.hpp"
#include "platform/key_state.hpp"
#include "platform/keyboard_layout.hpp"
#include "platform/pointer.hpp"
#include "platform/power.hpp"

namespace zm::platform {

// The desktop services the subsystems use, one implementation per operating system.
struct PlatformServices {
    Clock& clock;
    // Input and power; a backend that has none yet leaves them detached.
    InputSink& input = detached_input();
    KeyboardLayout& keyboard_layout = detached_keyboard_layout();
    KeyState& keys = detached_keys();
    Pointer& pointer = detached_pointer();
    Power& power = detached_power();
};

}  // namespace zm::platform
