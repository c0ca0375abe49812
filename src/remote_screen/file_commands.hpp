#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "shell/call.hpp"

namespace zm {
class App;
}
namespace zm::desktop {
class CommandRegistry;
}

namespace zm::remote_screen {

// The file-transfer page commands. All serve the window "main" only ("forbidden"); start, chunk
// and finish also need PC Remote's screen access ("screen_disabled"), while a cancel always
// works so that the page can clean up.

// Reply: the name the file will be saved under.
std::expected<OrderedJson, std::string> remote_screen_file_start(App& app, std::string_view window,
                                                                 std::string_view id, std::string_view name,
                                                                 std::uint64_t size);
// `body` must be raw bytes; reply: the bytes written so far.
std::expected<OrderedJson, std::string> remote_screen_file_chunk(App& app, std::string_view window,
                                                                 const shell::Payload& body);
// Reply: the saved file's name, folder and size.
std::expected<OrderedJson, std::string> remote_screen_file_finish(App& app, std::string_view window,
                                                                  std::string_view id);
std::expected<void, std::string> remote_screen_file_cancel(App& app, std::string_view window,
                                                           std::string_view id);

void connect_file_commands(desktop::CommandRegistry& registry);

}  // namespace zm::remote_screen
