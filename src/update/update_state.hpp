#pragma once

#include <atomic>

#include "base/encoding.hpp"
#include "base/guarded.hpp"
#include "base/hook.hpp"
#include "update/updater.hpp"

namespace zm {
class App;
}

namespace zm::update {

// A downloaded, signature-checked update waiting to be installed, held whole in memory.
struct PendingUpdate {
    UpdateDescription description;
    Bytes package;
};

// The updater's process-wide state.
struct UpdateState {
    GuardedSlot<PendingUpdate> pending_update;
    std::atomic<bool> update_in_progress{false};
    // The stop steps of every way out, run once the installer has started and before the process
    // ends: they reach every subsystem, so the composition root hands them in.
    Hook<void(App&)> stop_for_install{"stop_for_install"};
};

}  // namespace zm::update
