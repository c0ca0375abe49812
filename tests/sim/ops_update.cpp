// Harness operations of the updates: the clock's waits, and the installer failing to start.
#include "sim/harness.hpp"

namespace zm::sim {
namespace {

// {"op":"clock"} prints {"ev":"clock","now_ms":N,"waits_ms":[...]}: the simulated time since the
// start and the deadlines of the waits under way, in the same measure.
std::expected<void, std::string> clock(Harness& h, const Json&) {
    Json waits = Json::array();
    for (const auto deadline : h.desktop().clock.waits()) waits.push_back(deadline.count());
    h.output().line(dump(OrderedJson{{"ev", "clock"},
                                     {"now_ms", h.desktop().clock.elapsed().count()},
                                     {"waits_ms", OrderedJson::parse(dump(waits))}}));
    return {};
}

// {"op":"installer","error":"<text>"|""}: starting the installer fails with the text from now
// on (empty: it starts again).
std::expected<void, std::string> installer(Harness& h, const Json& op) {
    if (!op.contains("error") || !op["error"].is_string()) return std::unexpected("needs a string \"error\"");
    h.desktop().programs.fail_with(op["error"].get<std::string>());
    return {};
}

const RegisterOperation CLOCK{"clock", clock};
const RegisterOperation INSTALLER{"installer", installer};

}  // namespace
}  // namespace zm::sim
