// The commands on what the user keeps on the PC: macros, game decks and launch shortcuts, the
// input-device mode, and running a macro or deck button.
#include "base/url.hpp"
#include "remote/config_file.hpp"
#include "remote/key_names.hpp"
#include "remote/lan_broadcast.hpp"
#include "remote/macro_runner.hpp"
#include "remote/record_text.hpp"
#include "remote/record_writers.hpp"
#include "remote/remote_args.hpp"
#include "remote/remote_command.hpp"
#include "remote/remote_state.hpp"
#include "remote/sanitize.hpp"
#include "shell/app.hpp"

namespace zm::remote {
namespace {

// The three stored lists differ only in these values.
template <class Record>
struct ListKind {
    std::vector<Record>& (*list)(PersistedConfig&);
    std::optional<Record> (*sanitize)(const Json&);
    OrderedJson (*write)(const std::vector<Record>&);
    std::size_t limit;
    const char* record_arg;
    const char* list_key;
    const char* push;
    const char* refused;
    const char* full;  // followed by the limit and ")."
    const char* missing_id;
};

const ListKind<Macro> MACROS{
    [](PersistedConfig& c) -> std::vector<Macro>& { return c.macros; },
    sanitize_macro,
    serialize_macros,
    MAX_MACROS,
    "macro",
    "macros",
    "macros_update",
    "Macro needs a name and at least one valid step.",
    "Macro limit reached (",
    "Missing macro id.",
};

const ListKind<GameDeck> DECKS{
    // Always present in memory: the loaded decks or the built-in ones.
    [](PersistedConfig& c) -> std::vector<GameDeck>& { return c.decks ? *c.decks : c.decks.emplace(); },
    sanitize_game_deck,
    serialize_game_decks,
    MAX_DECKS,
    "deck",
    "decks",
    "decks_update",
    "Deck needs a name and at least one valid action.",
    "Deck limit reached (",
    "Missing deck id.",
};

const ListKind<Shortcut> SHORTCUTS{
    [](PersistedConfig& c) -> std::vector<Shortcut>& { return c.shortcuts; },
    sanitize_shortcut,
    serialize_shortcuts,
    MAX_SHORTCUTS,
    "shortcut",
    "shortcuts",
    "shortcuts_update",
    "A shortcut needs something to launch.",
    "Shortcut limit reached (",
    "Missing shortcut id.",
};

template <class Record>
RemoteCommandResult get_list(const RemoteCommand& c, const ListKind<Record>& kind) {
    OrderedJson list = c.app.state<RemoteState>().settings.with(
        [&](RemoteSettings& settings) { return kind.write(kind.list(settings.config)); });
    return answer(OrderedJson{{kind.list_key, std::move(list)}});
}

// Changes the list and saves it under the settings lock, then tells the phones and the main
// window. `change` refuses with the client's message, and then nothing is stored.
template <class Record, class Change>
RemoteCommandResult change_list(const RemoteCommand& c, const ListKind<Record>& kind, Change change) {
    auto list = c.app.state<RemoteState>().settings.with(
        [&](RemoteSettings& settings) -> std::expected<OrderedJson, std::string> {
            std::vector<Record>& records = kind.list(settings.config);
            if (auto refused = change(records); !refused) return std::unexpected(refused.error());
            // A failed write leaves the change in memory; the next change writes it again.
            save_remote_config(settings, c.app.clock());
            return kind.write(records);
        });
    if (!list) return refusal(list.error());
    OrderedJson payload{{kind.list_key, std::move(*list)}};
    lan_broadcast(c.app.state<RemoteState>(), kind.push, payload);
    return answer(std::move(payload), true);
}

template <class Record>
RemoteCommandResult save_record(const RemoteCommand& c, const ListKind<Record>& kind) {
    // The record argument whatever its type; without one, the fields stand in the arguments.
    const Json& value = c.args.contains(kind.record_arg) ? c.args[kind.record_arg] : c.args;
    std::optional<Record> record = kind.sanitize(value);
    if (!record) return refusal(kind.refused);
    return change_list(c, kind, [&](std::vector<Record>& records) -> std::expected<void, std::string> {
        const auto same = std::ranges::find(records, record->id, &Record::id);
        if (same != records.end()) {
            *same = std::move(*record);
        } else if (records.size() < kind.limit) {
            records.push_back(std::move(*record));
        } else {
            return std::unexpected(kind.full + std::to_string(kind.limit) + ").");
        }
        return {};
    });
}

template <class Record>
RemoteCommandResult delete_record(const RemoteCommand& c, const ListKind<Record>& kind) {
    const std::string id = args::trimmed_text(c.args, "id");
    if (id.empty()) return refusal(kind.missing_id);
    return change_list(c, kind, [&](std::vector<Record>& records) -> std::expected<void, std::string> {
        std::erase_if(records, [&](const Record& r) { return r.id == id; });
        return {};
    });
}

// The nine list commands, as table rows.
template <const auto& Kind>
RemoteCommandResult get_command(const RemoteCommand& c) {
    return get_list(c, Kind);
}
template <const auto& Kind>
RemoteCommandResult save_command(const RemoteCommand& c) {
    return save_record(c, Kind);
}
template <const auto& Kind>
RemoteCommandResult delete_command(const RemoteCommand& c) {
    return delete_record(c, Kind);
}

// A stored macro wins over a deck button of the same id; without an id, the steps sent are
// cleaned exactly as a macro to be stored and run once.
std::optional<RunPlan> run_plan_for(const RemoteCommand& c) {
    const std::string id = args::trimmed_text(c.args, "id");
    if (id.empty()) {
        const Json steps = c.args.contains("steps") ? c.args["steps"] : Json::array();
        const auto preview = sanitize_macro(Json{{"name", "preview"}, {"steps", steps}});
        if (!preview) return std::nullopt;
        return StepsPlan{preview->steps};
    }
    const std::string directions = ascii_lower(args::text(c.args, "directions").value_or("wasd"));
    return c.app.state<RemoteState>().settings.with([&](RemoteSettings& settings) -> std::optional<RunPlan> {
        const PersistedConfig& config = settings.config;
        const auto macro = std::ranges::find(config.macros, id, &Macro::id);
        if (macro != config.macros.end()) return StepsPlan{macro->steps};
        if (!config.decks) return std::nullopt;
        return find_action_by_id(*config.decks, id, directions);
    });
}

RemoteCommandResult macro_run(const RemoteCommand& c) {
    auto plan = run_plan_for(c);
    if (!plan) return refusal("Macro or deck action not found.");
    const auto started = start_macro_run(c.app, std::move(*plan), c.virtual_device);
    if (started) return answer();
    switch (started.error()) {
        case RunRefused::busy:
            return refusal("Another macro is already running.");
        case RunRefused::switched_off:
            return std::unexpected("remote_disabled");
        case RunRefused::no_thread:
            break;
    }
    return refusal("The macro could not start.");
}

RemoteCommandResult settings_set(const RemoteCommand& c) {
    const std::string mode = args::name(c.args, "input_device");
    if (mode != "native" && mode != "virtual") return refusal("Unknown input device mode.");
    c.app.state<RemoteState>().settings.with([&](RemoteSettings& settings) {
        settings.config.input_device = mode;
        save_remote_config(settings, c.app.clock());
    });
    OrderedJson payload{{"input_device", mode}, {"virtual_device_tag", virtual_device_tag_text()}};
    lan_broadcast(c.app.state<RemoteState>(), "settings_update", payload);
    return answer(std::move(payload), true);
}

constexpr RemoteCommandEntry COMMANDS[] = {
    {"macros_get", get_command<MACROS>},
    {"macros_save", save_command<MACROS>},
    {"macros_delete", delete_command<MACROS>},
    {"decks_get", get_command<DECKS>},
    {"decks_save", save_command<DECKS>},
    {"decks_delete", delete_command<DECKS>},
    {"shortcuts_get", get_command<SHORTCUTS>},
    {"shortcuts_save", save_command<SHORTCUTS>},
    {"shortcuts_delete", delete_command<SHORTCUTS>},
    {"macro_run", macro_run},
    {"settings_set", settings_set},
};

}  // namespace

std::span<const RemoteCommandEntry> record_commands() {
    return COMMANDS;
}

}  // namespace zm::remote
