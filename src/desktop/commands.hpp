#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/args.hpp"
#include "desktop/command_table.hpp"
#include "shell/app.hpp"
#include "shell/call.hpp"
#include "shell/window.hpp"

namespace zm::desktop {

// What a handler is given: the application, the calling window (null for the commands that take
// no window), the arguments read by the table, and the raw payload for the one command that
// reads it itself.
struct Invocation {
    App& app;
    const shell::Window* window;
    const Args& args;
    const shell::Payload& payload;
};

using CommandResult = std::expected<shell::Reply, std::string>;
using Handler = std::function<CommandResult(const Invocation&)>;

// Turns a handler's typed result into a reply: JSON through `to_json` (null for no value), in
// the key order the result gives, bytes as they are, an error text unchanged.
template <class T>
CommandResult reply_with(std::expected<T, std::string> result) {
    if (!result) return std::unexpected(std::move(result.error()));
    if constexpr (std::is_same_v<T, void>) {
        return shell::Reply(OrderedJson(nullptr));
    } else if constexpr (std::is_same_v<T, Bytes>) {
        return shell::Reply(std::move(*result));
    } else {
        return shell::Reply(OrderedJson(std::move(*result)));
    }
}

// The handlers connected to the command table. Each subsystem connects its own; a command
// whose handler is not connected answers "Command <name> not found".
class CommandRegistry {
public:
    // Connecting a name outside the table, twice, or without a reader for each record argument
    // is a fault of the program.
    void connect(std::string_view name, Handler handler, RecordReaders records = {});
    bool connected(std::string_view name) const { return commands_.contains(name); }

    // Dispatches one call that passed the authority check. A synchronous command runs and
    // replies before this returns; an asynchronous one moves into a task on the runtime and
    // replies from there. Returns false, leaving the call unanswered, for an unknown name.
    bool invoke_handler(App& app, shell::Call& call) const;

private:
    struct Connected {
        const CommandSpec* row;
        Handler handler;
        RecordReaders records;
    };
    static void run(App& app, const Connected& command, shell::Call call);

    std::map<std::string, std::shared_ptr<const Connected>, std::less<>> commands_;
};

}  // namespace zm::desktop
