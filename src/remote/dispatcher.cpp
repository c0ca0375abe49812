#include "remote/dispatcher.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "remote/lan_broadcast.hpp"
#include "remote/record_text.hpp"
#include "remote/remote_args.hpp"
#include "remote/remote_state.hpp"
#include "remote/session.hpp"
#include "shell/app.hpp"

namespace zm::remote {
namespace {

using Error = std::unexpected<std::string>;

const std::unordered_map<std::string_view, RemoteCommandBody>& command_table() {
    static const auto table = [] {
        std::unordered_map<std::string_view, RemoteCommandBody> t;
        for (auto family : {input_commands(), record_commands(), system_commands(), timer_commands()})
            for (const RemoteCommandEntry& entry : family) t.emplace(entry.name, entry.body);
        return t;
    }();
    return table;
}

// The first of "cmd", "t", "type" that is present names the command, and only when it is a string.
const Json* command_name(const Json& message) {
    for (const char* key : {"cmd", "t", "type"}) {
        const auto it = message.find(key);
        if (it != message.end()) return it->is_string() ? &*it : nullptr;
    }
    return nullptr;
}

}  // namespace

RemoteCommandReply answer(OrderedJson fields, bool state_changed) {
    fields["ok"] = true;
    return {std::move(fields), state_changed};
}

RemoteCommandReply refusal(std::string_view message) {
    return outcome(false, message);
}

RemoteCommandReply outcome(bool ok, std::string_view message) {
    return {OrderedJson{{"message", message}, {"ok", ok}}, false};
}

RemoteCommandResult dispatch_remote_command(App& app, const std::optional<std::string>& client,
                                            const Json& message) {
    // The switch and the input mode in one look, the mode kept for the whole command.
    const auto [usable, virtual_device] = app.state<RemoteState>().settings.with([](const RemoteSettings& s) {
        return std::pair(s.config.enabled, s.config.input_device == "virtual");
    });
    if (!usable) return Error("remote_disabled");

    Json parsed;
    const Json* body = &message;
    if (message.is_string()) {
        auto read = parse_json(message.get_ref<const std::string&>());
        if (!read) return Error("bad_json: " + read.error());
        parsed = std::move(*read);
        body = &parsed;
    }
    if (!body->is_object()) return Error("expected_object");
    const Json* name_value = command_name(*body);
    if (!name_value) return Error("missing_cmd");
    const std::string name = folded_json_word(*name_value);

    const Json& data = member(*body, "data");
    const Json& args = data.is_object() ? data : *body;
    const std::string client_id = client.value_or(std::string(DEFAULT_CLIENT));

    const auto& table = command_table();
    const auto command = table.find(name);
    if (command == table.end()) return Error("unknown_cmd: " + name);
    auto result = command->second(RemoteCommand{app, args, client_id, virtual_device});
    if (result) result->answer = sorted_keys(std::move(result->answer));
    return result;
}

std::expected<OrderedJson, std::string> handle_remote_message(App& app,
                                                              const std::optional<std::string>& client,
                                                              const Json& message) {
    auto result = dispatch_remote_command(app, client, message);
    if (!result) return std::unexpected(std::move(result.error()));
    if (result->state_changed) emit_remote_state(app);
    return std::move(result->answer);
}

namespace {

// The envelope's keys are fixed and already in ascending order: written around the answer's own
// text, a reply costs no copy of the answer and no second value to take apart again.
template <class AppendId>
std::string reply_envelope(const std::expected<OrderedJson, std::string>& result, AppendId append_id) {
    // Room for a pointer move's whole reply, so that it is written in one piece.
    std::string text;
    text.reserve(64);
    if (result) {
        text += R"({"data":)";
        append_json(text, *result);
        text += R"(,"ok":true,"req_id":)";
    } else {
        text += R"({"error":)";
        append_json(text, Json(result.error()));
        text += R"(,"ok":false,"req_id":)";
    }
    append_id(text);
    text += R"(,"t":"reply"})";
    return text;
}

}  // namespace

std::optional<std::string> reply_text(const Json& message,
                                      const std::expected<OrderedJson, std::string>& result) {
    if (!message.is_object()) return std::nullopt;
    const auto req_id = message.find("req_id");
    if (req_id == message.end()) return std::nullopt;
    return reply_envelope(result, [&](std::string& text) { append_json(text, *req_id); });
}

std::string reply_text_for_id(std::string_view req_id_json,
                              const std::expected<OrderedJson, std::string>& result) {
    return reply_envelope(result, [&](std::string& text) { text += req_id_json; });
}

std::optional<RelativeInput> relative_input_of(const Json& message) {
    if (!message.is_object()) return std::nullopt;
    const Json* name_value = command_name(message);
    if (!name_value) return std::nullopt;
    const std::string name = folded_json_word(*name_value);
    std::string_view command;
    for (std::string_view known : {"mouse_move", "mouse_scroll"})
        if (name == known) command = known;
    // A message the dispatcher would refuse must still reach it, to be refused.
    if (command.empty()) return std::nullopt;
    const Json& data = member(message, "data");
    const Json& args = data.is_object() ? data : message;
    return RelativeInput{command, args::delta(args, "dx"), args::delta(args, "dy")};
}

Json relative_input_command(std::string_view command, std::int64_t dx, std::int64_t dy) {
    const auto clamped = [](std::int64_t total) {
        return std::clamp<std::int64_t>(total, std::numeric_limits<std::int32_t>::min(),
                                        std::numeric_limits<std::int32_t>::max());
    };
    return Json{{"cmd", command}, {"dx", clamped(dx)}, {"dy", clamped(dy)}};
}

}  // namespace zm::remote
