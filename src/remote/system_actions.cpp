#include "remote/system_actions.hpp"

#include <algorithm>
#include <cmath>

#include "base/url.hpp"
#include "base/utf8.hpp"
#include "remote/record_text.hpp"

namespace zm::remote {
namespace {

constexpr std::size_t MAX_TITLE = 90;
constexpr std::size_t MAX_LAUNCH_TEXT = 512;
constexpr std::size_t SHOWN_TARGET = 60;

double mebibytes(std::uint64_t bytes) {
    return std::round(static_cast<double>(bytes) / 1048576.0 * 10.0) / 10.0;
}

std::string trimmed(std::string_view text) {
    return std::string(utf8::trim(utf8::make_valid(text)));
}

}  // namespace

std::expected<platform::Volume, std::string> master_volume(platform::AudioEndpoint& audio,
                                                           const VolumeChange& change) {
    if (change.level) {
        if (auto set = audio.set_level(std::clamp(*change.level, 0.0f, 1.0f)); !set)
            return std::unexpected(set.error());
    }
    if (change.mute) {
        if (auto set = audio.set_muted(*change.mute); !set) return std::unexpected(set.error());
    } else if (change.toggle) {
        const auto now = audio.volume();
        if (!now) return std::unexpected(now.error());
        if (auto set = audio.set_muted(!now->muted); !set) return std::unexpected(set.error());
    } else if (change.level) {
        // A level set by hand means the user wants to hear it; failing to unmute is not worth
        // failing the change for.
        (void)audio.set_muted(false);
    }
    return audio.volume();
}

bool is_protected_process(const platform::Processes& processes, std::string_view name, std::uint32_t pid) {
    if (pid < 5 || pid == processes.own_pid()) return true;
    const std::string folded = ascii_lower(trimmed(name));
    if (folded.empty()) return false;
    return std::ranges::find(processes.protected_names(), std::string_view(folded)) !=
           processes.protected_names().end();
}

ProcessDetails process_details(const platform::Processes& processes, std::uint32_t pid) {
    if (pid == 0) return {};
    const auto facts = processes.find(pid);
    if (!facts) return {};
    return {facts->name, mebibytes(facts->resident_bytes)};
}

std::vector<WindowRow> list_windows(const platform::PlatformServices& platform) {
    std::vector<WindowRow> rows;
    for (const platform::WindowFacts& w : platform.windows.list()) {
        if (rows.size() == MAX_WINDOW_ROWS) break;
        if (!w.visible || w.owned || w.tool_window || w.cloaked) continue;
        const std::string title = trimmed(w.title);
        if (title.empty()) continue;
        const ProcessDetails details = process_details(platform.processes, w.pid);
        rows.push_back({
            .hwnd = w.id,
            .pid = w.pid,
            .title = std::string(utf8::clip(title, MAX_TITLE)),
            .process = details.name,
            .memory_mb = details.memory_mb,
            .minimized = w.minimized,
            .is_protected = is_protected_process(platform.processes, details.name, w.pid),
        });
    }
    return rows;
}

std::vector<ProcessRow> list_processes(const platform::Processes& processes) {
    std::vector<ProcessRow> rows;
    for (const platform::ProcessFacts& p : processes.list()) {
        // A process whose executable cannot be read is one the user cannot act on either.
        if (p.pid == 0 || p.name.empty()) continue;
        rows.push_back(
            {p.pid, p.name, mebibytes(p.resident_bytes), is_protected_process(processes, p.name, p.pid)});
    }
    std::ranges::stable_sort(rows, std::ranges::greater{}, &ProcessRow::memory_mb);
    if (rows.size() > MAX_PROCESS_ROWS) rows.resize(MAX_PROCESS_ROWS);
    return rows;
}

OrderedJson serialize_window_row(const WindowRow& row) {
    return {{"hwnd", row.hwnd},
            {"pid", row.pid},
            {"title", row.title},
            {"process", row.process},
            {"memory_mb", row.memory_mb},
            {"minimized", row.minimized},
            {"protected", row.is_protected}};
}

OrderedJson serialize_process_row(const ProcessRow& row) {
    return {
        {"pid", row.pid}, {"name", row.name}, {"memory_mb", row.memory_mb}, {"protected", row.is_protected}};
}

ActionOutcome focus_window(const platform::PlatformServices& platform, std::uint64_t hwnd) {
    const auto window = platform.windows.find(hwnd);
    if (!window) return {false, "That window is gone."};
    if (window->minimized) (void)platform.windows.restore(hwnd);
    if (!platform.windows.activate(hwnd))
        return {false, "The desktop would not give that window the foreground."};
    return {true, "Brought to the front."};
}

ActionOutcome close_window(const platform::PlatformServices& platform, std::uint64_t hwnd) {
    const auto window = platform.windows.find(hwnd);
    if (!window) return {false, "That window is already gone."};
    const ProcessDetails details = process_details(platform.processes, window->pid);
    if (is_protected_process(platform.processes, details.name, window->pid))
        return {false,
                (details.name.empty() ? std::string("That process") : details.name) + " is protected."};
    if (!platform.windows.request_close(hwnd)) return {false, "The window refused the close message."};
    return {true, "Close requested."};
}

ActionOutcome end_process(platform::Processes& processes, std::uint32_t pid) {
    const ProcessDetails details = process_details(processes, pid);
    const std::string name = details.name.empty() ? "PID " + std::to_string(pid) : details.name;
    if (is_protected_process(processes, details.name, pid))
        return {false, name + " is protected and cannot be ended from here."};
    const ActionOutcome not_opened{false,
                                   "Could not open that process (it may have ended or requires elevation)."};
    // The name read above goes with the request: the process is ended only while it still runs
    // that executable, so a pid reused meanwhile is never hit. Without a name there is nothing
    // to check it against.
    if (details.name.empty()) return not_opened;
    const auto ended = processes.terminate(pid, details.name);
    if (ended) return {true, "Ended " + name + "."};
    if (ended.error() == platform::EndFailure::not_opened) return not_opened;
    return {false, name + " could not be ended."};
}

ActionOutcome launch_target(platform::Launcher& launcher, std::string_view target,
                            std::string_view arguments) {
    const std::string what(utf8::clip(trimmed(target), MAX_LAUNCH_TEXT));
    const std::string with(utf8::clip(trimmed(arguments), MAX_LAUNCH_TEXT));
    if (what.empty()) return {false, "Nothing to launch."};
    const std::string shown(utf8::clip(what, SHOWN_TARGET));
    if (!launcher.open(what, with)) return {false, "Could not launch \"" + shown + "\"."};
    return {true, "Launched " + shown + "."};
}

ActionOutcome monitor_off(platform::Power& power) {
    // Displays wake at the next input anyway, so a refusal is not worth telling.
    (void)power.displays_off();
    return {true, "Display sleeping."};
}

ActionOutcome lock_workstation(platform::Power& power) {
    if (power.lock_session()) return {true, "Workstation locked."};
    return {false, "Could not lock workstation."};
}

ActionOutcome sleep_pc(platform::Power& power) {
    if (power.suspend()) return {true, "Entering sleep mode."};
    return {false, "Could not put PC to sleep."};
}

std::string host_name(const platform::MachineInfo& machine) {
    auto name = machine.host_name();
    if (name && !name->empty()) return utf8::make_valid(*name);
    return "Windows PC";
}

}  // namespace zm::remote
