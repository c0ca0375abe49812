#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace zm {
class App;
}

namespace zm::remote {

// The result of one PC Remote command. Every answer holds "ok"; a request the command refuses
// is still an answer ("ok" false and a "message"), and an error text is kept for malformed
// messages and arguments. `state_changed` marks a change the main window shows.
struct RemoteCommandReply {
    OrderedJson answer;
    bool state_changed = false;
    bool operator==(const RemoteCommandReply&) const = default;
};
using RemoteCommandResult = std::expected<RemoteCommandReply, std::string>;

// What each command is given: the arguments object, the client it came from (it keys the input
// held down per client), and the input mode read once before it ran.
struct RemoteCommand {
    App& app;
    const Json& args;
    const std::string& client;
    bool virtual_device;
};

using RemoteCommandBody = RemoteCommandResult (*)(const RemoteCommand&);
struct RemoteCommandEntry {
    std::string_view name;
    RemoteCommandBody body;
};

// {"ok": true} with the fields given.
RemoteCommandReply answer(OrderedJson fields = OrderedJson::object(), bool state_changed = false);
// {"ok": false, "message": message}.
RemoteCommandReply refusal(std::string_view message);
// {"ok": ok, "message": message}: the outcome of an action on the system.
RemoteCommandReply outcome(bool ok, std::string_view message);

// The command families, each from its own file; the dispatcher joins them into one table.
std::span<const RemoteCommandEntry> input_commands();
std::span<const RemoteCommandEntry> record_commands();
std::span<const RemoteCommandEntry> system_commands();
std::span<const RemoteCommandEntry> timer_commands();

}  // namespace zm::remote
