// Harness operations that reach the platform services directly, and the core's input batches:
// the seam through which suites drive a real desktop (zolmar-sim --platform linux) and read its
// answers.
#include "remote/injection.hpp"
#include "sim/harness.hpp"

namespace zm::sim {
namespace {

using namespace platform;

OrderedJson window_json(const WindowFacts& w) {
    return {{"id", w.id},
            {"pid", w.pid},
            {"title", w.title},
            {"visible", w.visible},
            {"minimized", w.minimized},
            {"cloaked", w.cloaked},
            {"tool_window", w.tool_window},
            {"owned", w.owned}};
}

OrderedJson process_json(const ProcessFacts& p) {
    return {
        {"pid", p.pid}, {"name", p.name}, {"image_path", p.image_path}, {"resident_bytes", p.resident_bytes}};
}

template <class T, class F>
OrderedJson optional_json(const std::optional<T>& value, F to_json) {
    return value ? to_json(*value) : OrderedJson(nullptr);
}

std::uint64_t number(const Json& op, const char* key) {
    return op.contains(key) && op[key].is_number_unsigned() ? op[key].get<std::uint64_t>() : 0;
}

std::string text(const Json& op, const char* key) {
    return op.contains(key) && op[key].is_string() ? op[key].get<std::string>() : std::string();
}

std::expected<OrderedJson, std::string> windows_op(DesktopWindows& windows, const std::string& action,
                                                   const Json& op) {
    if (action == "list") {
        OrderedJson rows = OrderedJson::array();
        for (const auto& w : windows.list()) rows.push_back(window_json(w));
        return rows;
    }
    if (action == "foreground")
        return optional_json(windows.foreground(), [](WindowId id) { return OrderedJson(id); });
    const WindowId id = number(op, "window");
    if (action == "find") return optional_json(windows.find(id), window_json);
    if (action == "restore") return OrderedJson(windows.restore(id));
    if (action == "activate") return OrderedJson(windows.activate(id));
    if (action == "close") return OrderedJson(windows.request_close(id));
    return std::unexpected("unknown action");
}

std::expected<OrderedJson, std::string> processes_op(Processes& processes, const std::string& action,
                                                     const Json& op) {
    const auto pid = static_cast<std::uint32_t>(number(op, "pid"));
    if (action == "list") {
        OrderedJson rows = OrderedJson::array();
        for (const auto& p : processes.list()) rows.push_back(process_json(p));
        return rows;
    }
    if (action == "find") return optional_json(processes.find(pid), process_json);
    if (action == "own_pid") return OrderedJson(processes.own_pid());
    if (action == "protected_names") {
        OrderedJson names = OrderedJson::array();
        for (std::string_view name : processes.protected_names()) names.push_back(name);
        return names;
    }
    if (action == "terminate") {
        const auto ended = processes.terminate(pid, text(op, "name"));
        if (ended) return OrderedJson(true);
        return OrderedJson(ended.error() == EndFailure::not_opened ? "not_opened" : "refused");
    }
    return std::unexpected("unknown action");
}

std::expected<OrderedJson, std::string> audio_op(AudioEndpoint& audio, const std::string& action,
                                                 const Json& op) {
    std::expected<void, std::string> done;
    if (action == "set_level" && op.contains("level") && op["level"].is_number())
        done = audio.set_level(op["level"].get<float>());
    else if (action == "set_muted" && op.contains("muted") && op["muted"].is_boolean())
        done = audio.set_muted(op["muted"].get<bool>());
    else if (action != "volume")
        return std::unexpected("unknown action or missing argument");
    if (!done) return std::unexpected(done.error());
    const auto volume = audio.volume();
    if (!volume) return std::unexpected(volume.error());
    return OrderedJson{{"level", volume->level}, {"muted", volume->muted}};
}

std::expected<OrderedJson, std::string> power_op(Power& power, const std::string& action, const Json& op) {
    if (action == "lock_session") return OrderedJson(power.lock_session());
    if (action == "suspend") return OrderedJson(power.suspend());
    if (action == "displays_off") return OrderedJson(power.displays_off());
    if (action == "shutdown_now") return OrderedJson(power.shutdown_now());
    if (action == "restart_now") return OrderedJson(power.restart_now());
    if (action == "cancel_shutdown") {
        switch (power.cancel_shutdown()) {
            case ShutdownCancel::cancelled:
                return OrderedJson("cancelled");
            case ShutdownCancel::none_pending:
                return OrderedJson("none_pending");
            case ShutdownCancel::failed:
                return OrderedJson("failed");
        }
    }
    if (action == "schedule_shutdown")
        return OrderedJson(power.schedule_shutdown(number(op, "seconds"), text(op, "message")));
    if (action == "uptime_ms") return OrderedJson(power.uptime().count());
    return std::unexpected("unknown action");
}

std::expected<OrderedJson, std::string> desktop_op(const PlatformServices& p, const std::string& action,
                                                   const Json& op) {
    if (action == "pointer") {
        const auto at = p.pointer.position();
        const DesktopRect d = p.pointer.virtual_desktop();
        return OrderedJson{{"position", at ? OrderedJson{at->x, at->y} : OrderedJson(nullptr)},
                           {"virtual_desktop", {d.left, d.top, d.width, d.height}}};
    }
    if (action == "key_down")
        return OrderedJson(p.keys.is_down(static_cast<std::uint16_t>(number(op, "vk"))));
    if (action == "machine") {
        const MemoryStatus memory = p.machine.memory();
        return OrderedJson{{"host_name", optional_json(p.machine.host_name(),
                                                       [](const std::string& s) { return OrderedJson(s); })},
                           {"os_name", p.machine.os_name()},
                           {"memory", {memory.used_mib, memory.total_mib, memory.load_percent}}};
    }
    if (action == "launch") {
        const auto launched = p.launcher.open(text(op, "target"), text(op, "args"));
        if (!launched) return std::unexpected(launched.error());
        return OrderedJson(true);
    }
    return std::unexpected("unknown action");
}

// {"op":"platform","id":N,"service":"windows"|"processes"|"audio"|"power"|"desktop","action":"<name>",...}:
// asks the platform service itself and answers {"re":N,"ok":bool,"value"|"error"}.
//  windows: list, foreground, find/restore/activate/close with "window"
//  processes: list, own_pid, protected_names, find with "pid", terminate with "pid" and "name"
//  audio: volume, set_level with "level", set_muted with "muted" (each answers the volume after)
//  power: lock_session, suspend, displays_off, shutdown_now, restart_now, cancel_shutdown,
//         schedule_shutdown with "seconds" and "message", uptime_ms
//  desktop: pointer, key_down with "vk", machine, launch with "target" and "args"
std::expected<void, std::string> platform_op(Harness& h, const Json& op) {
    const Json id = op.contains("id") ? op["id"] : Json(nullptr);
    const std::string service = text(op, "service");
    const std::string action = text(op, "action");
    const PlatformServices& p = h.app().platform();
    std::expected<OrderedJson, std::string> result = std::unexpected("unknown service");
    if (service == "windows") result = windows_op(p.windows, action, op);
    if (service == "processes") result = processes_op(p.processes, action, op);
    if (service == "audio") result = audio_op(p.audio, action, op);
    if (service == "power") result = power_op(p.power, action, op);
    if (service == "desktop") result = desktop_op(p, action, op);
    OrderedJson line{{"re", id}, {"ok", result.has_value()}};
    if (result)
        line["value"] = *result;
    else
        line["error"] = result.error();
    h.output().line(dump(line));
    return {};
}

// {"op":"inject","id":N,"virtual":bool, one of:
//   "type":"<text>" | "combo":[names] | "keys":[names],"down":bool | "wheel":[dx,dy] |
//   "move":[dx,dy] | "records":[{"vk","scan","flags"} | {"dx","dy","data","flags","mouse":true}]}:
// the core's injection builders on the platform's input sink; answers {"re":N,"ok":true,"value"}
// with what the builder returned (null when it returns nothing).
std::expected<void, std::string> inject(Harness& h, const Json& op) {
    const Json id = op.contains("id") ? op["id"] : Json(nullptr);
    const bool virtual_device =
        op.contains("virtual") && op["virtual"].is_boolean() && op["virtual"].get<bool>();
    remote::Injector injector = remote::injector_for(h.app());
    auto names = [&](const char* key) {
        return op[key].is_array() ? op[key].get<std::vector<std::string>>() : std::vector<std::string>{};
    };
    auto pair = [&](const char* key) {
        const Json& v = op[key];
        if (!v.is_array() || v.size() != 2 || !v[0].is_number_integer() || !v[1].is_number_integer())
            return std::optional<std::pair<std::int32_t, std::int32_t>>();
        return std::optional(std::pair{v[0].get<std::int32_t>(), v[1].get<std::int32_t>()});
    };
    OrderedJson value = nullptr;
    if (op.contains("type") && op["type"].is_string()) {
        injector.type_text(op["type"].get<std::string>(), virtual_device);
    } else if (op.contains("combo")) {
        value = injector.send_key_combo(names("combo"), virtual_device);
    } else if (op.contains("keys")) {
        injector.send_key_list(names("keys"), op.value("down", true), virtual_device);
    } else if (op.contains("wheel") && pair("wheel")) {
        injector.send_wheel(pair("wheel")->first, pair("wheel")->second, virtual_device);
    } else if (op.contains("move") && pair("move")) {
        injector.send_pointer_move(pair("move")->first, pair("move")->second, virtual_device);
    } else if (op.contains("records") && op["records"].is_array()) {
        std::vector<InputRecord> batch;
        for (const Json& r : op["records"]) {
            if (!r.is_object()) return std::unexpected("a record is an object");
            if (r.value("mouse", false))
                batch.push_back(MouseInput{r.value("dx", 0), r.value("dy", 0), r.value("data", 0),
                                           r.value("flags", 0u), 0});
            else
                batch.push_back(KeyboardInput{r.value<std::uint16_t>("vk", 0),
                                              r.value<std::uint16_t>("scan", 0), r.value("flags", 0u), 0});
        }
        value = injector.send_inputs(batch);
    } else {
        return std::unexpected("needs \"type\", \"combo\", \"keys\", \"wheel\", \"move\" or \"records\"");
    }
    h.output().line(dump(OrderedJson{{"re", id}, {"ok", true}, {"value", value}}));
    return {};
}

const RegisterOperation PLATFORM{"platform", platform_op};
const RegisterOperation INJECT{"inject", inject};

}  // namespace
}  // namespace zm::sim
