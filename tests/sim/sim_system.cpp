#include "sim/sim_system.hpp"

#include <algorithm>
#include <sstream>

#include "base/json.hpp"

namespace zm::sim {
namespace {

using namespace platform;

// Executable names a Linux session cannot lose, as the real desktop would protect them.
constexpr std::string_view PROTECTED_NAMES[] = {"init", "systemd", "xorg", "xvfb", "dbus-daemon", "openbox"};

void report(Output* output, const OrderedJson& line) {
    if (output) output->line(dump(line));
}

}  // namespace

std::vector<WindowFacts> SimWindows::list() const {
    std::lock_guard lock(mutex_);
    return windows_;
}

std::optional<WindowId> SimWindows::foreground() const {
    std::lock_guard lock(mutex_);
    return foreground_;
}

std::optional<WindowFacts> SimWindows::find(WindowId id) const {
    std::lock_guard lock(mutex_);
    const auto it = std::ranges::find(windows_, id, &WindowFacts::id);
    if (it == windows_.end()) return std::nullopt;
    return *it;
}

bool SimWindows::restore(WindowId id) {
    return act("restore", id);
}

bool SimWindows::activate(WindowId id) {
    return act("activate", id);
}

bool SimWindows::request_close(WindowId id) {
    return act("close", id);
}

bool SimWindows::act(const std::string& action, WindowId id) {
    bool ok = false;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(action + " " + std::to_string(id));
        const auto it = std::ranges::find(windows_, id, &WindowFacts::id);
        ok = it != windows_.end() && !refused_.contains(action);
        if (ok && action == "restore") {
            it->minimized = false;
        } else if (ok && action == "activate") {
            std::rotate(windows_.begin(), it, it + 1);
            foreground_ = id;
        } else if (ok && action == "close") {
            windows_.erase(it);
            if (foreground_ == id) foreground_.reset();
        }
    }
    // Not "window": that line is the shell's own windows.
    report(output_, {{"ev", "window_action"}, {"op", action}, {"id", id}, {"ok", ok}});
    return ok;
}

void SimWindows::set_windows(std::vector<WindowFacts> windows) {
    std::lock_guard lock(mutex_);
    windows_ = std::move(windows);
}

void SimWindows::set_foreground(std::optional<WindowId> id) {
    std::lock_guard lock(mutex_);
    foreground_ = id;
}

void SimWindows::set_refused(std::set<std::string> actions) {
    std::lock_guard lock(mutex_);
    refused_ = std::move(actions);
}

std::vector<std::string> SimWindows::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

SimProcesses::SimProcesses(Output* output) : output_(output) {}

std::vector<ProcessFacts> SimProcesses::list() const {
    std::lock_guard lock(mutex_);
    return processes_;
}

std::optional<ProcessFacts> SimProcesses::find(std::uint32_t pid) const {
    std::lock_guard lock(mutex_);
    const auto it = std::ranges::find(processes_, pid, &ProcessFacts::pid);
    if (pid == 0 || it == processes_.end()) return std::nullopt;
    return *it;
}

std::uint32_t SimProcesses::own_pid() const {
    std::lock_guard lock(mutex_);
    return own_pid_;
}

std::span<const std::string_view> SimProcesses::protected_names() const {
    return PROTECTED_NAMES;
}

std::expected<void, EndFailure> SimProcesses::terminate(std::uint32_t pid, std::string_view name) {
    std::expected<void, EndFailure> result;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back("terminate " + std::to_string(pid) + " " + std::string(name));
        const auto it = std::ranges::find(processes_, pid, &ProcessFacts::pid);
        if (pid == 0 || it == processes_.end() || it->name != name)
            result = std::unexpected(EndFailure::not_opened);
        else if (unkillable_.contains(pid))
            result = std::unexpected(EndFailure::refused);
        else
            processes_.erase(it);
    }
    OrderedJson line{
        {"ev", "process_end"}, {"op", "terminate"}, {"pid", pid}, {"name", name}, {"ok", result.has_value()}};
    if (!result) line["failure"] = result.error() == EndFailure::not_opened ? "not_opened" : "refused";
    report(output_, line);
    return result;
}

void SimProcesses::set_processes(std::vector<ProcessFacts> processes) {
    std::lock_guard lock(mutex_);
    processes_ = std::move(processes);
}

std::vector<ProcessFacts> SimProcesses::all() const {
    std::lock_guard lock(mutex_);
    return processes_;
}

void SimProcesses::set_own_pid(std::uint32_t pid) {
    std::lock_guard lock(mutex_);
    own_pid_ = pid;
}

void SimProcesses::set_unkillable(std::set<std::uint32_t> pids) {
    std::lock_guard lock(mutex_);
    unkillable_ = std::move(pids);
}

std::vector<std::string> SimProcesses::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::expected<Volume, std::string> SimAudio::volume() {
    std::lock_guard lock(mutex_);
    if (error_) return std::unexpected(*error_);
    return volume_;
}

std::expected<void, std::string> SimAudio::set_level(float level) {
    std::lock_guard lock(mutex_);
    Volume next = volume_;
    next.level = level;
    std::ostringstream call;
    call << "set_level " << level;
    return change(call.str(), next);
}

std::expected<void, std::string> SimAudio::set_muted(bool muted) {
    std::lock_guard lock(mutex_);
    Volume next = volume_;
    next.muted = muted;
    return change(muted ? "set_muted true" : "set_muted false", next);
}

// Called with the lock held.
std::expected<void, std::string> SimAudio::change(std::string call, const Volume& next) {
    calls_.push_back(std::move(call));
    if (!error_) volume_ = next;
    OrderedJson line{
        {"ev", "volume"}, {"level", float_for_json(next.level)}, {"muted", next.muted}, {"ok", !error_}};
    if (error_) line["error"] = *error_;
    report(output_, line);
    if (error_) return std::unexpected(*error_);
    return {};
}

void SimAudio::set_volume(Volume volume) {
    std::lock_guard lock(mutex_);
    volume_ = volume;
}

Volume SimAudio::current() const {
    std::lock_guard lock(mutex_);
    return volume_;
}

void SimAudio::fail_with(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    error_ = std::move(error);
}

std::vector<std::string> SimAudio::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::expected<void, std::string> SimLauncher::open(const std::string& target, const std::string& arguments) {
    std::optional<std::string> error;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(target + "|" + arguments);
        error = error_;
    }
    OrderedJson line{{"ev", "launch"}, {"target", target}, {"args", arguments}, {"ok", !error}};
    if (error) line["error"] = *error;
    report(output_, line);
    if (error) return std::unexpected(*error);
    return {};
}

void SimLauncher::fail_with(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    error_ = std::move(error);
}

std::vector<std::string> SimLauncher::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::optional<std::string> SimMachine::host_name() const {
    std::lock_guard lock(mutex_);
    return host_name_;
}

MemoryStatus SimMachine::memory() const {
    std::lock_guard lock(mutex_);
    return memory_;
}

std::string SimMachine::os_name() const {
    std::lock_guard lock(mutex_);
    return os_name_;
}

void SimMachine::set_host_name(std::optional<std::string> name) {
    std::lock_guard lock(mutex_);
    host_name_ = std::move(name);
}

void SimMachine::set_memory(MemoryStatus memory) {
    std::lock_guard lock(mutex_);
    memory_ = memory;
}

void SimMachine::set_os_name(std::string name) {
    std::lock_guard lock(mutex_);
    os_name_ = std::move(name);
}

}  // namespace zm::sim
