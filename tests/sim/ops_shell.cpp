// Harness operations of the shell itself: page calls and the clock.
#include "base/encoding.hpp"
#include "sim/harness.hpp"
#include "sim/test_app.hpp"

namespace zm::sim {
namespace {

// A field of the operation when it has the expected kind, else the fallback.
std::string text_field(const Json& op, const char* key, const char* fallback) {
    return op.contains(key) && op[key].is_string() ? op[key].get<std::string>() : fallback;
}

std::string reply_line(const Json& id, const shell::Outcome& outcome) {
    OrderedJson line{{"re", id}, {"ok", outcome.has_value()}};
    if (!outcome) {
        line["error"] = outcome.error();
    } else if (const auto* bytes = std::get_if<Bytes>(&*outcome)) {
        line["bytes"] = base64_encode(*bytes);
    } else {
        line["value"] = std::get<OrderedJson>(*outcome);
    }
    return dump(line);
}

// {"op":"call","id":N,"window":"main","origin":"local"|"<URL>","cmd":"<name>","args":{...}|"bytes":"<b64>"}
std::expected<void, std::string> call(Harness& h, const Json& op) {
    const Json id = op.contains("id") ? op["id"] : Json(nullptr);
    const std::string label = text_field(op, "window", "main");
    const std::string origin = text_field(op, "origin", "local");
    if (!op.contains("cmd") || !op["cmd"].is_string()) return std::unexpected("needs a string \"cmd\"");

    shell::Payload payload = op.contains("args") ? op["args"] : Json::object();
    if (op.contains("bytes")) {
        auto bytes = op["bytes"].is_string() ? base64_decode(op["bytes"].get<std::string>()) : std::nullopt;
        if (!bytes) return std::unexpected("\"bytes\" must be Base64 text");
        payload = std::move(*bytes);
    }
    h.expect_reply();
    deliver_page_call(h.app(), shell::Call{
                                   .command = op["cmd"],
                                   .payload = std::move(payload),
                                   .window_label = label,
                                   .webview_label = label,
                                   .origin = origin == "local" ? shell::PageOrigin::local_page()
                                                               : shell::PageOrigin::remote(origin),
                                   .responder = shell::Responder([&h, id](shell::Outcome outcome) {
                                       h.output().line(reply_line(id, outcome));
                                       h.reply_arrived();
                                   }),
                               });
    return {};
}

// {"op":"advance","ms":N} or {"op":"advance","ns":N}; with "sleepers":K it first waits (at most
// 10 s of real time) until K threads sleep on the clock, so that a thread still on its way to
// sleep cannot miss the move.
std::expected<void, std::string> advance(Harness& h, const Json& op) {
    std::chrono::nanoseconds by{};
    if (op.contains("ms") && op["ms"].is_number()) {
        by = std::chrono::milliseconds(op["ms"].get<std::int64_t>());
    } else if (op.contains("ns") && op["ns"].is_number_integer()) {
        by = std::chrono::nanoseconds(op["ns"].get<std::int64_t>());
    } else {
        return std::unexpected("needs a number \"ms\" or \"ns\"");
    }
    if (op.contains("sleepers")) {
        if (!op["sleepers"].is_number_unsigned()) return std::unexpected("\"sleepers\" needs a count");
        if (!h.desktop().clock.wait_for_sleepers(op["sleepers"].get<std::size_t>()))
            return std::unexpected("fewer threads than \"sleepers\" went to sleep on the clock");
    }
    h.on_loop([&] { h.desktop().clock.advance(by); });
    return {};
}

const RegisterOperation CALL{"call", call};
const RegisterOperation ADVANCE{"advance", advance};

}  // namespace
}  // namespace zm::sim
