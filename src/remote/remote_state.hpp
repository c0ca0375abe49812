#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/guarded.hpp"
#include "base/hook.hpp"
#include "remote/injected_keys.hpp"
#include "remote/lan/lan_state.hpp"
#include "remote/lan_broadcast.hpp"
#include "remote/records.hpp"
#include "remote/run_signal.hpp"
#include "shell/tray.hpp"

namespace zm {
class App;
}

namespace zm::remote {

// What each client holds down through PC Remote: client id ("lan-<n>", "cloud", ...) to mouse
// button ("left", "right", "middle") to the modifiers pressed with it, so that nothing stays
// pressed after a client goes away.
using HeldInput = std::map<std::string, std::map<std::string, std::vector<std::string>>>;

// The settings in memory; touched only under the settings lock, and saved while it is held.
struct RemoteSettings {
    PersistedConfig config;  // its deck list is always present in memory
    // The folder of "pc-remote.json"; unset until the start-up load finds it, and nothing is
    // saved before then.
    std::optional<std::filesystem::path> config_path;
    HeldInput held_input;
    // The file on disk could not be read at start-up; it is moved aside before the first save
    // would replace it.
    bool keep_unreadable_file = false;
};

// PC Remote's state: one for the whole process, shared by every thread of the subsystem.
struct RemoteState {
    // The one macro or deck run allowed at a time, and the generation stop_all_remote_activity
    // moves on to stop it.
    std::shared_ptr<RunSignal> runs = std::make_shared<RunSignal>();
    lan::LanServerState lan;
    Guarded<LanSender> lan_sender;  // the paired phones' queues, while the LAN server runs
    // Bumped on every rise and fall of the session and by stop_all_remote_activity; the
    // kill-chord watcher ends when it differs from the value it started with.
    std::atomic<std::uint64_t> session_generation{0};
    Guarded<RemoteSettings> settings;
    Guarded<std::shared_ptr<shell::MenuItem>> tray_stop_item;  // "Stop PC Remote"
    std::atomic<bool> cloud_active{false};    // the web application declared its session active
    std::atomic<bool> session_active{false};  // a cloud session or at least one paired LAN client
    InjectedKeys injected_keys;
    // Held across recording a held button and pressing it, and across taking held buttons out
    // and releasing them, so that a release never overtakes the press it undoes.
    std::mutex held_input_order;
    // Serialises the shutdown-timer commands and their calls to the power service; the
    // settings lock is never held while the system answers.
    std::mutex shutdown_calls;

    // What PC Remote sets off in screen sharing, which builds on it; the composition root sets
    // both before the application runs.
    // Ends screen sharing when PC Remote or its screen access goes off.
    Hook<void(App&)> stop_screen_sharing{"stop_screen_sharing"};
    // Wraps the sending of each injected pointer event, so that the privacy curtain does not
    // take the move for the user's.
    Hook<void(App&, const std::function<void()>&)> around_pointer_event{"around_pointer_event"};
};

// Settings with every switch off, the built-in decks, no folder yet and nothing held.
RemoteSettings new_remote_runtime();

inline std::shared_ptr<RemoteState> new_remote_state() {
    auto state = std::make_shared<RemoteState>();
    state->settings.set(new_remote_runtime());
    return state;
}

}  // namespace zm::remote
