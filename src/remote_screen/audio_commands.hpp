#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/encoding.hpp"
#include "base/json.hpp"

namespace zm {
class App;
}
namespace zm::desktop {
class CommandRegistry;
}

namespace zm::remote_screen {

// The system-audio page commands, for the window "main" only ("forbidden").

// Needs screen access; reply: the running capture's rate and channels.
std::expected<OrderedJson, std::string> remote_screen_audio_start(App& app, std::string_view window);
std::expected<void, std::string> remote_screen_audio_stop(App& app, std::string_view window);
// The next chunk of the ring; an empty body while sharing is off or nothing is queued.
std::expected<Bytes, std::string> remote_screen_audio_chunk(App& app, std::string_view window);

void connect_audio_commands(desktop::CommandRegistry& registry);

}  // namespace zm::remote_screen
