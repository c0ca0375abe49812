#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "remote/remote_command.hpp"

namespace zm {
class App;
}

namespace zm::remote {

// The client id of a caller that names none.
inline constexpr std::string_view DEFAULT_CLIENT = "default";

// Runs one PC Remote command message on the caller's thread: an object, or a string holding
// one, whose "cmd" (else "t", else "type") names the command and whose "data" object (else the
// message itself) holds the arguments. Fails with "remote_disabled" while PC Remote is off,
// "bad_json: ..." (a string message that does not read as JSON), "expected_object",
// "missing_cmd" or "unknown_cmd: <name>" before anything runs. An answer's own keys come out in ascending
// order.
RemoteCommandResult dispatch_remote_command(App& app, const std::optional<std::string>& client,
                                            const Json& message);

// The dispatch as both clients use it: a change the main window shows is dispatched there as
// "zm-remote-state" before the answer returns.
std::expected<OrderedJson, std::string> handle_remote_message(App& app,
                                                              const std::optional<std::string>& client,
                                                              const Json& message);

// The text a paired phone is sent back for a message that carried "req_id" (any JSON value):
// {"data": answer, "ok": true, "req_id", "t": "reply"}, or {"error", "ok": false, "req_id",
// "t": "reply"}, compact; nullopt when the message has no "req_id".
std::optional<std::string> reply_text(const Json& message,
                                      const std::expected<OrderedJson, std::string>& result);
// The same reply for a "req_id" kept as its compact JSON text.
std::string reply_text_for_id(std::string_view req_id_json,
                              const std::expected<OrderedJson, std::string>& result);

// A pointer move or wheel turn as its command reads it. Such steps add up: a run of them may be
// dispatched as one command of their sum (`relative_input_command`) when the client has sent
// them faster than they could be injected.
struct RelativeInput {
    std::string_view command;  // "mouse_move" or "mouse_scroll"
    std::int32_t dx = 0;
    std::int32_t dy = 0;
};
// The step a message asks for, when it is an object naming mouse_move or mouse_scroll; nullopt for anything else, which dispatches as it is.
std::optional<RelativeInput> relative_input_of(const Json& message);
// The one command message that does a run's sum of steps, each total clamped to 32 bits as one
// step's delta is.
Json relative_input_command(std::string_view command, std::int64_t dx, std::int64_t dy);

}  // namespace zm::remote
