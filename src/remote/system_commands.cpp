// The commands on the PC as a whole: the master volume, windows and processes, launching,
// machine status and power.
#include <algorithm>
#include <cmath>

#include "remote/lan_broadcast.hpp"
#include "remote/remote_args.hpp"
#include "remote/remote_command.hpp"
#include "remote/remote_state.hpp"
#include "remote/system_actions.hpp"
#include "remote/timer_commands.hpp"
#include "shell/app.hpp"

namespace zm::remote {
namespace {

RemoteCommandReply action(const ActionOutcome& result) {
    return outcome(result.ok, result.message);
}

// The level travels as the 32-bit value the system holds, in its shortest form.
RemoteCommandResult volume_answer(RemoteState& state,
                                  const std::expected<platform::Volume, std::string>& volume, bool push) {
    if (!volume) return std::unexpected(volume.error());
    OrderedJson status{{"mute", volume->muted}, {"volume", float_for_json(volume->level)}};
    if (push) lan_broadcast(state, "status_update", status);
    return answer(std::move(status));
}

RemoteCommandResult volume_query(const RemoteCommand& c) {
    return volume_answer(c.app.state<RemoteState>(), c.app.platform().audio.volume(), false);
}

RemoteCommandResult volume_set(const RemoteCommand& c) {
    const auto level = args::number(c.args, "level");
    if (!level || !std::isfinite(*level)) return std::unexpected("bad_level");
    return volume_answer(
        c.app.state<RemoteState>(),
        master_volume(c.app.platform().audio, {.level = static_cast<float>(std::clamp(*level, 0.0, 1.0))}),
        true);
}

// Without a flag the mute state flips.
RemoteCommandResult volume_mute(const RemoteCommand& c) {
    const auto mute = args::flag(c.args, "mute");
    return volume_answer(c.app.state<RemoteState>(),
                         master_volume(c.app.platform().audio, {.mute = mute, .toggle = !mute}), true);
}

RemoteCommandResult apps_get(const RemoteCommand& c) {
    const auto& platform = c.app.platform();
    OrderedJson windows = OrderedJson::array();
    for (const WindowRow& row : list_windows(platform)) windows.push_back(serialize_window_row(row));
    OrderedJson processes = OrderedJson::array();
    for (const ProcessRow& row : list_processes(platform.processes))
        processes.push_back(serialize_process_row(row));
    return answer(OrderedJson{{"processes", std::move(processes)}, {"windows", std::move(windows)}});
}

// A negative handle is passed on as given: only the desktop can say whether it names a window.
RemoteCommandResult app_focus(const RemoteCommand& c) {
    const auto hwnd = args::signed_integer(c.args, "hwnd");
    if (!hwnd) return std::unexpected("bad_hwnd");
    return action(focus_window(c.app.platform(), static_cast<std::uint64_t>(*hwnd)));
}

// Asks the window to close; "force" ends its process instead, which needs the pid.
RemoteCommandResult app_close(const RemoteCommand& c) {
    const bool force = args::flag(c.args, "force").value_or(false);
    const std::int64_t hwnd = args::signed_integer(c.args, "hwnd").value_or(0);
    const auto pid = static_cast<std::uint32_t>(args::unsigned_integer(c.args, "pid").value_or(0));
    if (hwnd != 0 && !force) return action(close_window(c.app.platform(), static_cast<std::uint64_t>(hwnd)));
    if (pid != 0) return action(end_process(c.app.platform().processes, pid));
    return refusal("Missing window or process id.");
}

RemoteCommandResult app_end(const RemoteCommand& c) {
    const auto pid = args::unsigned_integer(c.args, "pid");
    if (!pid) return std::unexpected("bad_pid");
    return action(end_process(c.app.platform().processes, static_cast<std::uint32_t>(*pid)));
}

// A stored shortcut by id, or a target sent along.
RemoteCommandResult app_launch(const RemoteCommand& c) {
    const std::string id = args::trimmed_text(c.args, "id");
    std::optional<Shortcut> shortcut;
    if (!id.empty()) {
        shortcut = c.app.state<RemoteState>().settings.with(
            [&](const RemoteSettings& settings) -> std::optional<Shortcut> {
                const auto& stored = settings.config.shortcuts;
                const auto found = std::ranges::find(stored, id, &Shortcut::id);
                if (found == stored.end()) return std::nullopt;
                return *found;
            });
        if (!shortcut) return refusal("That shortcut no longer exists.");
    } else {
        shortcut = Shortcut{.target = args::text(c.args, "target").value_or(""),
                            .args = args::text(c.args, "args").value_or("")};
    }
    return action(launch_target(c.app.platform().launcher, shortcut->target, shortcut->args));
}

RemoteCommandResult sys_diag(const RemoteCommand& c) {
    const auto& platform = c.app.platform();
    const platform::MemoryStatus memory = platform.machine.memory();
    return answer(OrderedJson{
        {"hostname", host_name(platform.machine)},
        {"ram_percent", memory.load_percent},
        {"ram_total_mb", memory.total_mib},
        {"ram_used_mb", memory.used_mib},
        {"uptime_secs", std::chrono::duration_cast<std::chrono::seconds>(platform.power.uptime()).count()},
    });
}

RemoteCommandResult system_command(const RemoteCommand& c) {
    const std::string command = args::name(c.args, "command");
    platform::Power& power = c.app.platform().power;
    if (command == "monitor_off") return action(monitor_off(power));
    if (command == "lock") return action(lock_workstation(power));
    if (command == "sleep") return action(sleep_pc(power));
    if (command == "restart") {
        if (power_down_now(c.app, PowerDown::restart)) return outcome(true, "Restarting PC.");
        return refusal("shutdown.exe refused restart.");
    }
    if (command == "shutdown") {
        if (power_down_now(c.app, PowerDown::shutdown)) return outcome(true, "Shutting down PC.");
        return refusal("shutdown.exe refused shutdown.");
    }
    return refusal("Unknown system command.");
}

constexpr RemoteCommandEntry COMMANDS[] = {
    {"volume_query", volume_query}, {"volume_set", volume_set},
    {"volume_mute", volume_mute},   {"apps_get", apps_get},
    {"app_focus", app_focus},       {"app_close", app_close},
    {"app_end", app_end},           {"app_launch", app_launch},
    {"sys_diag", sys_diag},         {"system_command", system_command},
};

}  // namespace

std::span<const RemoteCommandEntry> system_commands() {
    return COMMANDS;
}

}  // namespace zm::remote
