// Harness operations of PC Remote's commands: a paired phone's messages and the pushes to phones.
#include "remote/dispatcher.hpp"
#include "remote/lan_broadcast.hpp"
#include "remote/remote_state.hpp"
#include "sim/harness.hpp"

namespace zm::sim {
namespace {

// {"op":"remote_message","client":"lan-1","message":{...}}: a paired phone's message, handled as
// its LAN session does; a message with "req_id" is answered with
// {"ev":"lan_reply","client":...,"text":"<the reply as sent>"}.
std::expected<void, std::string> remote_message(Harness& h, const Json& op) {
    const Json& client = op.contains("client") ? op["client"] : Json("lan-1");
    if (!client.is_string() || !op.contains("message"))
        return std::unexpected("needs a string \"client\" and a \"message\"");
    const Json& message = op["message"];
    const auto result = remote::handle_remote_message(h.app(), client.get<std::string>(), message);
    if (const auto reply = remote::reply_text(message, result))
        h.output().line(dump(OrderedJson{{"ev", "lan_reply"}, {"client", client}, {"text", *reply}}));
    return {};
}

// {"op":"lan_pushes","record":bool}: while on, every push to paired phones is printed as
// {"ev":"lan_push","text":"<the message as sent>"}, as if one phone were paired.
std::expected<void, std::string> lan_pushes(Harness& h, const Json& op) {
    if (!op.contains("record") || !op["record"].is_boolean())
        return std::unexpected("needs a bool \"record\"");
    remote::LanSender sender;
    if (op["record"].get<bool>())
        sender = [&output = h.output()](const std::string& text) {
            output.line(dump(OrderedJson{{"ev", "lan_push"}, {"text", text}}));
        };
    remote::set_lan_sender(h.app().state<remote::RemoteState>(), std::move(sender));
    return {};
}

const RegisterOperation REMOTE_MESSAGE{"remote_message", remote_message};
const RegisterOperation LAN_PUSHES{"lan_pushes", lan_pushes};

}  // namespace
}  // namespace zm::sim
