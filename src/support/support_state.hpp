#pragma once

#include <atomic>

namespace zm::support {

// The support session's state, empty until a session starts: grown by the support session's
// own code.
struct SupportState {
    std::atomic<bool> active{false};
};

}  // namespace zm::support
