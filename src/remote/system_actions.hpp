#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "platform/services.hpp"

namespace zm::remote {

// PC Remote's actions on the PC as a whole, over the desktop's services. Failures of the
// system never escape: they become an (ok false, message) outcome, an empty name, a 0 figure
// or a shorter list. Only the volume control reports an error text.

struct ActionOutcome {
    bool ok = false;
    std::string message;
    bool operator==(const ActionOutcome&) const = default;
};

// One entry of the window list; fields in the order they are written.
struct WindowRow {
    std::uint64_t hwnd = 0;
    std::uint32_t pid = 0;
    std::string title;     // trimmed, at most 90 characters, never empty
    std::string process;   // the executable's file name; "" when unreadable
    double memory_mb = 0;  // one decimal
    bool minimized = false;
    bool is_protected = false;
};

struct ProcessRow {
    std::uint32_t pid = 0;
    std::string name;  // never empty
    double memory_mb = 0;
    bool is_protected = false;
};

inline constexpr std::size_t MAX_WINDOW_ROWS = 60;
inline constexpr std::size_t MAX_PROCESS_ROWS = 80;

// The master volume as the system holds it, after the change asked for: a level (clamped to
// 0..1) and, separately, a mute state to set or to toggle. Setting a level without a mute
// state also unmutes.
struct VolumeChange {
    std::optional<float> level;
    std::optional<bool> mute;
    bool toggle = false;
};
std::expected<platform::Volume, std::string> master_volume(platform::AudioEndpoint& audio,
                                                           const VolumeChange& change);

// Pids below 5, the program's own, and the system's protected names (trimmed, any ASCII case).
bool is_protected_process(const platform::Processes& processes, std::string_view name, std::uint32_t pid);

// The executable's file name ("" when unreadable) and its memory in MiB with one decimal.
struct ProcessDetails {
    std::string name;
    double memory_mb = 0;
};
ProcessDetails process_details(const platform::Processes& processes, std::uint32_t pid);

std::vector<WindowRow> list_windows(const platform::PlatformServices& platform);
std::vector<ProcessRow> list_processes(const platform::Processes& processes);
OrderedJson serialize_window_row(const WindowRow& row);
OrderedJson serialize_process_row(const ProcessRow& row);

ActionOutcome focus_window(const platform::PlatformServices& platform, std::uint64_t hwnd);
ActionOutcome close_window(const platform::PlatformServices& platform, std::uint64_t hwnd);
ActionOutcome end_process(platform::Processes& processes, std::uint32_t pid);
ActionOutcome launch_target(platform::Launcher& launcher, std::string_view target,
                            std::string_view arguments);
ActionOutcome monitor_off(platform::Power& power);
ActionOutcome lock_workstation(platform::Power& power);
ActionOutcome sleep_pc(platform::Power& power);

// The machine's name, or a stand-in when the system gives none.
std::string host_name(const platform::MachineInfo& machine);

}  // namespace zm::remote
