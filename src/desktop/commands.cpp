#include "desktop/commands.hpp"

#include "base/fatal.hpp"

namespace zm::desktop {

void CommandRegistry::connect(std::string_view name, Handler handler, RecordReaders records) {
    const CommandSpec* row = find_command(name);
    if (!row) fatal("no command `" + std::string(name) + "` in the command table");
    if (commands_.contains(name)) fatal("command `" + std::string(name) + "` connected twice");
    for (const ArgSpec& arg : row->args) {
        const bool is_record = arg.kind == ArgKind::record || arg.kind == ArgKind::record_list;
        if (is_record && !records.contains(arg.key))
            fatal("command `" + std::string(name) + "` connected without a reader for `" + std::string(arg.key) + "`");
    }
    commands_.emplace(std::string(name),
                      std::make_shared<const Connected>(Connected{row, std::move(handler), std::move(records)}));
}

bool CommandRegistry::invoke_handler(App& app, shell::Call& call) const {
    const auto it = commands_.find(call.command);
    if (it == commands_.end()) return false;
    if (it->second->row->runs == Runs::sync) {
        run(app, *it->second, std::move(call));
        return true;
    }
    // Arguments are read inside the task: the loop thread only hands the call over.
    app.runtime().spawn([app = app.shared_from_this(), command = it->second, call = std::move(call)]() mutable {
        run(*app, *command, std::move(call));
    });
    return true;
}

void CommandRegistry::run(App& app, const Connected& command, shell::Call call) {
    const CommandSpec& row = *command.row;
    std::shared_ptr<shell::Window> window;
    if (row.takes != Takes::app_only) {
        window = app.windows().find(call.window_label);
        if (!window) {
            call.responder.reject(std::string(shell::NOT_A_WINDOW));
            return;
        }
    }
    auto args = Args::read(row, call.payload, command.records);
    if (!args) {
        call.responder.reject(std::move(args.error()));
        return;
    }
    call.responder.send(command.handler(Invocation{app, window.get(), *args, call.payload}));
}

}  // namespace zm::desktop
