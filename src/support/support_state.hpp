#pragma once

#include <atomic>

#include "base/guarded.hpp"
#include "support/local_activity.hpp"

namespace zm::support {

// The support session's state, empty until a session starts: grown by the support session's
// own code.
struct SupportState {
    std::atomic<bool> active{false};
    Guarded<LocalActivityRecord> local_activity;
};

}  // namespace zm::support
