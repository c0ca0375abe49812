// Harness operation that shows what presence's browser bridge holds, for tests that talk to it
// over HTTP.
#include "sim/harness.hpp"

#include "presence/presence_state.hpp"

namespace zm::sim {
namespace {

OrderedJson report_json(const std::optional<presence::BrowserMediaReport>& report) {
    if (!report) return nullptr;
    return OrderedJson{
        {"site", report->site},    {"kind", report->kind},
        {"title", report->title},  {"artist", report->artist},
        {"appId", report->app_id}, {"icon", report->icon ? OrderedJson(*report->icon) : OrderedJson(nullptr)},
    };
}

// {"op":"bridge"}: prints {"ev":"bridge","port":P,"running":bool,"contact":bool,"report":{..}|null},
// the bound port (0 when unbound), whether the browser has made contact and the stored report.
std::expected<void, std::string> bridge(Harness& h, const Json&) {
    auto& state = h.app().state<presence::PresenceState>();
    h.output().line(dump(OrderedJson{
        {"ev", "bridge"},
        {"port", state.bridge_port.load()},
        {"running", state.bridge_running.load()},
        {"contact", state.last_bridge_contact.get().has_value()},
        {"report", report_json(state.browser_report.get())},
    }));
    return {};
}

const RegisterOperation BRIDGE{"bridge", bridge};

}  // namespace
}  // namespace zm::sim
