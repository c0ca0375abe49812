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

// {"op":"installer","error":"<text>"|"","check_error":"<text>"|""}: starting the installer, or
// the check made before it is started, fails with the text from now on (empty: it succeeds
// again). Either key may be left out.
std::expected<void, std::string> installer(Harness& h, const Json& op) {
    const auto text = [&](const char* key) { return op.contains(key) && op[key].is_string(); };
    if (!text("error") && !text("check_error")) return std::unexpected("needs a string \"error\" or \"check_error\"");
    if (text("error")) h.desktop().programs.fail_with(op["error"].get<std::string>());
    if (text("check_error")) h.desktop().programs.refuse_check_with(op["check_error"].get<std::string>());
    return {};
}

const RegisterOperation CLOCK{"clock", clock};
const RegisterOperation INSTALLER{"installer", installer};

}  // namespace
}  // namespace zm::sim
