// Harness operations around the notification pop-up: the monitor its window sits on, the
// requests of a window's page for local resources, and the queue as native code keeps it.
#include "base/encoding.hpp"
#include "popup/popup_prefs.hpp"
#include "popup/popup_state.hpp"
#include "sim/harness.hpp"

namespace zm::sim {
namespace {

using Result = std::expected<void, std::string>;

// {"op":"monitor","work_area":[x,y,width,height]|null,"scale":N}: the one monitor of the
// simulated desktop (null: the desktop cannot tell).
Result monitor(Harness& h, const Json& op) {
    if (!op.contains("work_area")) return std::unexpected("needs \"work_area\"");
    const Json& area = op["work_area"];
    if (area.is_null()) {
        h.on_loop([&] { h.desktop().windows.set_monitor(std::nullopt); });
        return {};
    }
    if (!area.is_array() || area.size() != 4 ||
        !std::ranges::all_of(area, [](const Json& v) { return v.is_number_integer(); }))
        return std::unexpected("\"work_area\" is [x,y,width,height] in whole pixels");
    if (op.contains("scale") && !op["scale"].is_number()) return std::unexpected("\"scale\" is a number");
    const shell::MonitorArea monitor{
        .position = {area[0].get<std::int32_t>(), area[1].get<std::int32_t>()},
        .size = {area[2].get<std::int32_t>(), area[3].get<std::int32_t>()},
        .scale = op.value("scale", 1.0),
    };
    // After whatever the loop still has to do for earlier operations.
    h.on_loop([&] { h.desktop().windows.set_monitor(monitor); });
    return {};
}

// {"op":"resource","window":"popup-note","path":"/index.html"}: the page asking for one of its
// local resources; prints the window's own answer, or "handled":false when it leaves the
// request to the shell.
Result resource(Harness& h, const Json& op) {
    if (!op.contains("path") || !op["path"].is_string()) return std::unexpected("needs a string \"path\"");
    const std::string label = op.value("window", std::string("main"));
    auto window = std::dynamic_pointer_cast<SimWindow>(h.app().windows().find(label));
    if (!window) return std::unexpected("no window \"" + label + "\"");
    const auto& hook = window->options().resource_hook;
    const auto answer = hook ? hook(op["path"].get<std::string>()) : std::nullopt;
    OrderedJson line{{"ev", "resource"}, {"window", label}, {"handled", answer.has_value()}};
    if (answer) {
        OrderedJson headers = OrderedJson::object();
        for (const auto& [name, value] : answer->headers) headers[name] = value;
        line["status"] = answer->status;
        line["content_type"] = answer->content_type;
        line["headers"] = std::move(headers);
        line["body"] = base64_encode(as_bytes(answer->body));
    }
    h.output().line(dump(line));
    return {};
}

OrderedJson item_json(const popup::PopupItem& item) {
    OrderedJson buttons = OrderedJson::array();
    for (const auto& b : item.buttons) buttons.push_back({{"action", b.action}, {"title", b.title}});
    auto optional = [](const std::optional<std::string>& v) { return v ? OrderedJson(*v) : OrderedJson(); };
    return {{"id", item.id},       {"title", item.title},       {"body", item.body},
            {"route", item.route}, {"kind", item.kind},         {"token", item.token},
            {"buttons", buttons},  {"tag", optional(item.tag)}, {"cbId", optional(item.cb_id)},
            {"quiet", item.quiet}, {"sticky", item.sticky}};
}

// {"op":"popup_state"}: prints the queue with what stays native (route, token, callback id), the
// preferences in memory, the requested height and whether the page has asked for the queue.
Result popup_state(Harness& h, const Json&) {
    h.on_loop([] {});
    popup::PopupState& state = h.app().state<popup::PopupState>();
    OrderedJson items = OrderedJson::array();
    state.items.with([&](const std::vector<popup::PopupItem>& queued) {
        for (const auto& item : queued) items.push_back(item_json(item));
    });
    h.output().line(dump(OrderedJson{
        {"ev", "popup_state"},
        {"prefs", popup::prefs_json(state.prefs.get())},
        {"items", std::move(items)},
        {"requested_height", state.requested_height.get()},
        {"page_ready", state.page_ready.load()},
    }));
    return {};
}

const RegisterOperation MONITOR{"monitor", monitor};
const RegisterOperation RESOURCE{"resource", resource};
const RegisterOperation POPUP_STATE{"popup_state", popup_state};

}  // namespace
}  // namespace zm::sim
