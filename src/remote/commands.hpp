#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace zm {
class App;
}
namespace zm::desktop {
class CommandRegistry;
}

namespace zm::remote {

// The page commands of PC Remote. Each serves the window "main" only and answers "forbidden",
// changing nothing, to any other.
using CommandReply = std::expected<OrderedJson, std::string>;

// The client id of the web application in the main window.
inline constexpr std::string_view CLOUD_CLIENT = "cloud";

CommandReply remote_get_state(App& app, std::string_view window);
// Switching off also switches screen and LAN access off and ends every activity.
CommandReply remote_set_enabled(App& app, std::string_view window, bool enabled);
// "remote_disabled" when switched on while PC Remote is off.
CommandReply remote_set_screen(App& app, std::string_view window, bool screen_enabled);
CommandReply remote_set_lan(App& app, std::string_view window, bool lan_enabled);
// "native" or "virtual" after trimming and lower-casing, else "invalid_input_device".
CommandReply remote_set_settings(App& app, std::string_view window, std::string_view input_device);
// Declares the web application's session active or over; absent changes nothing.
CommandReply remote_session_state(App& app, std::string_view window, std::optional<bool> active);
// Runs one PC Remote command message for the web application, as the client "cloud"; the
// answer, or the dispatcher's error text.
CommandReply remote_exec(App& app, std::string_view window, const Json& command);
CommandReply remote_stop_all(App& app, std::string_view window);

void connect_remote_commands(desktop::CommandRegistry& registry);

}  // namespace zm::remote
