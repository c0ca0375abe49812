#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/audio_endpoint.hpp"
#include "platform/desktop_windows.hpp"
#include "platform/launcher.hpp"
#include "platform/machine_info.hpp"
#include "platform/processes.hpp"
#include "sim/output.hpp"

namespace zm::sim {

// The simulated desktop's system side: windows, processes, volume, launching and the machine.
// Each is set from tests, records what it was asked ("<action> <argument>") and reports every
// effect as an output line.

class SimWindows final : public platform::DesktopWindows {
public:
    explicit SimWindows(Output* output) : output_(output) {}
    std::vector<platform::WindowFacts> list() const override;
    std::optional<platform::WindowId> foreground() const override;
    std::optional<platform::WindowFacts> find(platform::WindowId id) const override;
    // A restored window is no longer minimised; an activated one moves to the front and takes
    // the foreground; a window asked to close goes, as a willing program's would.
    bool restore(platform::WindowId id) override;
    bool activate(platform::WindowId id) override;
    bool request_close(platform::WindowId id) override;

    // Front to back.
    void set_windows(std::vector<platform::WindowFacts> windows);
    void set_foreground(std::optional<platform::WindowId> id);
    // The desktop refuses these actions ("restore", "activate", "close") from now on.
    void set_refused(std::set<std::string> actions);
    std::vector<std::string> calls() const;

private:
    bool act(const std::string& action, platform::WindowId id);

    Output* output_;
    mutable std::mutex mutex_;
    std::vector<platform::WindowFacts> windows_;
    std::optional<platform::WindowId> foreground_;
    std::set<std::string> refused_;
    std::vector<std::string> calls_;
};

class SimProcesses final : public platform::Processes {
public:
    explicit SimProcesses(Output* output);
    std::vector<platform::ProcessFacts> list() const override;
    std::optional<platform::ProcessFacts> find(std::uint32_t pid) const override;
    std::uint32_t own_pid() const override;
    std::span<const std::string_view> protected_names() const override;
    // Ends a listed process whose name still matches, unless it was made unkillable.
    std::expected<void, platform::EndFailure> terminate(std::uint32_t pid, std::string_view name) override;

    // In the system's order; the program's own process may be among them.
    void set_processes(std::vector<platform::ProcessFacts> processes);
    std::vector<platform::ProcessFacts> all() const;
    void set_own_pid(std::uint32_t pid);
    // These pids stay after being told to end.
    void set_unkillable(std::set<std::uint32_t> pids);
    std::vector<std::string> calls() const;

private:
    Output* output_;
    mutable std::mutex mutex_;
    std::vector<platform::ProcessFacts> processes_;
    std::uint32_t own_pid_ = 4242;
    std::set<std::uint32_t> unkillable_;
    std::vector<std::string> calls_;
};

class SimAudio final : public platform::AudioEndpoint {
public:
    explicit SimAudio(Output* output) : output_(output) {}
    std::expected<platform::Volume, std::string> volume() override;
    std::expected<void, std::string> set_level(float level) override;
    std::expected<void, std::string> set_muted(bool muted) override;

    void set_volume(platform::Volume volume);
    // What the sink holds, even while its calls fail.
    platform::Volume current() const;
    // Every call fails with this text from now on (nullopt: works again).
    void fail_with(std::optional<std::string> error);
    std::vector<std::string> calls() const;

private:
    std::expected<void, std::string> change(std::string call, const platform::Volume& next);

    Output* output_;
    mutable std::mutex mutex_;
    platform::Volume volume_{0.5f, false};
    std::optional<std::string> error_;
    std::vector<std::string> calls_;
};

class SimLauncher final : public platform::Launcher {
public:
    explicit SimLauncher(Output* output) : output_(output) {}
    std::expected<void, std::string> open(const std::string& target, const std::string& arguments) override;

    // Launching fails with this text from now on (nullopt: works again).
    void fail_with(std::optional<std::string> error);
    // "<target>|<arguments>", in the order asked.
    std::vector<std::string> calls() const;

private:
    Output* output_;
    mutable std::mutex mutex_;
    std::optional<std::string> error_;
    std::vector<std::string> calls_;
};

class SimMachine final : public platform::MachineInfo {
public:
    std::optional<std::string> host_name() const override;
    platform::MemoryStatus memory() const override;
    std::string os_name() const override;

    void set_host_name(std::optional<std::string> name);
    void set_memory(platform::MemoryStatus memory);
    void set_os_name(std::string name);

private:
    mutable std::mutex mutex_;
    std::optional<std::string> host_name_ = "sim-host";
    platform::MemoryStatus memory_{8192, 16384, 50};
    std::string os_name_ = "Simulated Linux";
};

}  // namespace zm::sim
