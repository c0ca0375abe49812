// Harness operations that set the simulated desktop's system side: windows, processes, the
// default output's volume, launching, the machine and power. Each replaces what it names.
#include <cmath>
#include <limits>

#include "sim/harness.hpp"

namespace zm::sim {
namespace {

using Error = std::unexpected<std::string>;

std::optional<std::uint64_t> unsigned_of(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<std::uint64_t>();
}

std::optional<std::string> text_of(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// An optional bool; absent gives the fallback, any other type is refused.
std::expected<bool, std::string> bool_of(const Json& object, const char* key, bool fallback) {
    const auto it = object.find(key);
    if (it == object.end()) return fallback;
    if (!it->is_boolean()) return Error(std::string("\"") + key + "\" needs a bool");
    return it->get<bool>();
}

// A failure text, or null for working again.
std::expected<std::optional<std::string>, std::string> error_of(const Json& op) {
    const auto it = op.find("error");
    if (it == op.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) return Error("\"error\" needs a text or null");
    return it->get<std::string>();
}

// {"op":"windows","windows":[{"hwnd":N,"title":"..","pid":N,"exe":"..","minimized":bool,
//  "flags":["tool"|"owned"|"cloaked"|"withdrawn"],"label":"main"}],"refuse":["restore"|"activate"|"close"]}:
// the desktop's top-level windows, front to back. A window with an "exe" whose pid is not among
// the processes gets a process of that name; a "label" makes it one of the program's own windows.
std::expected<void, std::string> windows(Harness& h, const Json& op) {
    SimDesktop& d = h.desktop();
    if (op.contains("refuse")) {
        if (!op["refuse"].is_array()) return Error("\"refuse\" needs a list of actions");
        std::set<std::string> refused;
        for (const Json& action : op["refuse"]) {
            if (!action.is_string() || (action != "restore" && action != "activate" && action != "close"))
                return Error("unknown window action " + dump(action));
            refused.insert(action.get<std::string>());
        }
        d.desktop_windows.set_refused(std::move(refused));
    }
    if (!op.contains("windows")) return {};
    if (!op["windows"].is_array()) return Error("\"windows\" needs a list");
    std::vector<platform::WindowFacts> list;
    std::vector<platform::ProcessFacts> processes = d.processes.all();
    for (const Json& w : op["windows"]) {
        if (!w.is_object()) return Error("each window needs an unsigned \"hwnd\"");
        const auto hwnd = unsigned_of(w, "hwnd");
        if (!hwnd) return Error("each window needs an unsigned \"hwnd\"");
        const auto pid = unsigned_of(w, "pid").value_or(0);
        if (pid > std::numeric_limits<std::uint32_t>::max()) return Error("a window's \"pid\" needs 32 bits");
        const auto minimized = bool_of(w, "minimized", false);
        if (!minimized) return Error(minimized.error());
        platform::WindowFacts facts{.id = *hwnd,
                                    .pid = static_cast<std::uint32_t>(pid),
                                    .title = text_of(w, "title").value_or(""),
                                    .minimized = *minimized};
        if (w.contains("label")) facts.pid = d.processes.own_pid();
        const Json flags = w.contains("flags") ? w["flags"] : Json::array();
        if (!flags.is_array()) return Error("a window's \"flags\" needs a list");
        for (const Json& flag : flags) {
            const std::string f = flag.is_string() ? flag.get<std::string>() : "";
            if (f == "tool") {
                facts.tool_window = true;
            } else if (f == "owned") {
                facts.owned = true;
            } else if (f == "cloaked") {
                facts.cloaked = true;
            } else if (f == "withdrawn") {
                facts.visible = false;
            } else {
                return Error("unknown window flag " + dump(flag));
            }
        }
        const auto exe = text_of(w, "exe");
        if (exe && std::ranges::find(processes, facts.pid, &platform::ProcessFacts::pid) == processes.end())
            processes.push_back({.pid = facts.pid, .image_path = "/usr/bin/" + *exe, .name = *exe});
        list.push_back(std::move(facts));
    }
    d.desktop_windows.set_windows(std::move(list));
    d.processes.set_processes(std::move(processes));
    return {};
}

// {"op":"processes","processes":[{"pid":N,"name":"..","memory_mb":N}],"own_pid":N,"unkillable":[pid,...]}:
// the machine's processes in the system's order (a name of "" is one that cannot be read).
std::expected<void, std::string> processes(Harness& h, const Json& op) {
    SimDesktop& d = h.desktop();
    if (const auto own = unsigned_of(op, "own_pid")) {
        if (*own > std::numeric_limits<std::uint32_t>::max()) return Error("\"own_pid\" needs 32 bits");
        d.processes.set_own_pid(static_cast<std::uint32_t>(*own));
    }
    if (op.contains("unkillable")) {
        if (!op["unkillable"].is_array()) return Error("\"unkillable\" needs a list of pids");
        std::set<std::uint32_t> pids;
        for (const Json& pid : op["unkillable"]) {
            if (!pid.is_number_unsigned() ||
                pid.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
                return Error("\"unkillable\" needs a list of pids");
            pids.insert(pid.get<std::uint32_t>());
        }
        d.processes.set_unkillable(std::move(pids));
    }
    if (!op.contains("processes")) return {};
    if (!op["processes"].is_array()) return Error("\"processes\" needs a list");
    std::vector<platform::ProcessFacts> list;
    for (const Json& p : op["processes"]) {
        const auto pid = unsigned_of(p, "pid");
        const auto name = text_of(p, "name");
        if (!pid || *pid > std::numeric_limits<std::uint32_t>::max() || !name)
            return Error("each process needs a 32-bit \"pid\" and a \"name\"");
        const Json mb_value = p.value("memory_mb", Json(0.0));
        // Up to a petabyte, so the byte count stays well inside 64 bits.
        if (!mb_value.is_number() || mb_value.get<double>() > 1e9)
            return Error("a process's \"memory_mb\" needs a number up to 1e9");
        const double mb = mb_value.get<double>();
        list.push_back(
            {.pid = static_cast<std::uint32_t>(*pid),
             .image_path = name->empty() ? "" : "/usr/bin/" + *name,
             .name = *name,
             .resident_bytes = static_cast<std::uint64_t>(std::llround(std::max(mb, 0.0) * 1048576.0))});
    }
    d.processes.set_processes(std::move(list));
    return {};
}

// {"op":"sink","level":0..1,"mute":bool,"error":"text"|null}: the default output; with an error
// every volume call fails with that text.
std::expected<void, std::string> sink(Harness& h, const Json& op) {
    SimDesktop& d = h.desktop();
    auto error = error_of(op);
    if (!error) return Error(error.error());
    auto volume = d.audio.current();
    if (op.contains("level")) {
        const Json& level = op["level"];
        if (!level.is_number() || level.get<double>() < 0 || level.get<double>() > 1)
            return Error("\"level\" needs a number from 0 to 1");
        volume.level = op["level"].get<float>();
    }
    if (op.contains("mute")) {
        if (!op["mute"].is_boolean()) return Error("\"mute\" needs a bool");
        volume.muted = op["mute"].get<bool>();
    }
    d.audio.set_volume(volume);
    if (op.contains("error")) d.audio.fail_with(*error);
    return {};
}

// {"op":"launch_result","error":"text"|null}: launching fails with the text from now on (null: works).
std::expected<void, std::string> launch_result(Harness& h, const Json& op) {
    auto error = error_of(op);
    if (!error) return Error(error.error());
    h.desktop().launcher.fail_with(*error);
    return {};
}

// {"op":"machine","hostname":"..."|null,"memory":{"used_mb":N,"total_mb":N,"percent":N}}
std::expected<void, std::string> machine(Harness& h, const Json& op) {
    SimDesktop& d = h.desktop();
    if (op.contains("hostname")) {
        if (!op["hostname"].is_null() && !op["hostname"].is_string())
            return Error("\"hostname\" needs a text or null");
        d.machine.set_host_name(op["hostname"].is_null() ? std::nullopt
                                                         : std::optional(op["hostname"].get<std::string>()));
    }
    if (op.contains("memory")) {
        const Json& m = op["memory"];
        const auto used = unsigned_of(m, "used_mb");
        const auto total = unsigned_of(m, "total_mb");
        const auto percent = unsigned_of(m, "percent");
        if (!used || !total || !percent)
            return Error("\"memory\" needs \"used_mb\", \"total_mb\" and \"percent\"");
        d.machine.set_memory({*used, *total, static_cast<std::uint32_t>(*percent)});
    }
    return {};
}

// {"op":"power","fail":["lock","suspend","displays_off","shutdown","restart","cancel","schedule"]}:
// only the actions named fail from now on ([]: all work).
std::expected<void, std::string> power(Harness& h, const Json& op) {
    if (!op.contains("fail") || !op["fail"].is_array()) return Error("needs a list \"fail\"");
    static const std::set<std::string> ACTIONS{"lock",    "suspend", "displays_off", "shutdown",
                                               "restart", "cancel",  "schedule"};
    std::set<std::string> failing;
    for (const Json& action : op["fail"]) {
        if (!action.is_string() || !ACTIONS.contains(action.get<std::string>()))
            return Error("unknown power action " + dump(action));
        failing.insert(action.get<std::string>());
    }
    h.desktop().power.fail_only(std::move(failing));
    return {};
}

const RegisterOperation WINDOWS{"windows", windows};
const RegisterOperation PROCESSES{"processes", processes};
const RegisterOperation SINK{"sink", sink};
const RegisterOperation LAUNCH_RESULT{"launch_result", launch_result};
const RegisterOperation MACHINE{"machine", machine};
const RegisterOperation POWER{"power", power};

}  // namespace
}  // namespace zm::sim
