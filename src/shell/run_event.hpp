#pragma once

#include <optional>

namespace zm::shell {

// What the event loop reports once it runs.
struct RunEvent {
    enum class Kind { exit_requested, other };
    Kind kind = Kind::other;
    // Set for an explicit exit; unset when the loss of the last window asks to end the loop.
    std::optional<int> exit_code;
};

}  // namespace zm::shell
