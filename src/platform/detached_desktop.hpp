#pragma once

#include "platform/input.hpp"
#include "platform/key_state.hpp"
#include "platform/keyboard_layout.hpp"
#include "platform/pointer.hpp"
#include "platform/power.hpp"

namespace zm::platform {

// The input and power services of a desktop the program cannot reach, for a backend that
// supplies none of its own: every batch is refused (nothing inserted), no key is held, the
// pointer cannot be read, and no shutdown can be scheduled. Features that need them fail the
// way they fail when the desktop refuses them.
InputSink& detached_input();
KeyboardLayout& detached_keyboard_layout();
KeyState& detached_keys();
Pointer& detached_pointer();
Power& detached_power();

}  // namespace zm::platform
