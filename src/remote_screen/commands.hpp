#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/encoding.hpp"
#include "base/json.hpp"
#include "remote_screen/records.hpp"
#include "remote_screen/screen_capture_state.hpp"

namespace zm {
class App;
}
namespace zm::desktop {
class CommandRegistry;
}

namespace zm::remote_screen {

// The screen-sharing page commands. Each serves the window "main" only ("forbidden" to any
// other); those that show the screen also need PC Remote's screen access ("screen_disabled").

// The first byte of a control reply to a frame command; no frame kind has that value.
inline constexpr std::uint8_t CONTROL_REPLY = 0xFA;

struct FrameArgs {
    std::uint64_t monitor_index = 0;
    std::uint32_t max_width = 0;
    std::string quality;
    bool force = false;
    std::optional<std::string> pixel_format;
    std::optional<std::string> stream_action;  // "start" or "stop" in any case; else a frame
    std::optional<std::uint32_t> fps;
};

struct StreamStartArgs {
    std::uint64_t monitor_index = 0;
    std::uint32_t max_width = 0;
    std::string quality;
    std::optional<std::uint32_t> fps;
    std::optional<std::string> pixel_format;
};

std::expected<OrderedJson, std::string> remote_screen_monitors(App& app, std::string_view window);
std::expected<Bytes, std::string> remote_screen_frame(App& app, std::string_view window,
                                                      const FrameArgs& args);
std::expected<OrderedJson, std::string> remote_screen_stream_start(App& app, std::string_view window,
                                                                   const StreamStartArgs& args);
std::expected<void, std::string> remote_screen_stream_config(App& app, std::string_view window,
                                                             const StreamConfigPatch& patch);
std::expected<void, std::string> remote_screen_stream_stop(App& app, std::string_view window);
std::expected<void, std::string> remote_screen_input(App& app, std::string_view window,
                                                     const RemoteScreenInput& packet);
std::expected<std::string, std::string> remote_screen_clipboard_read(App& app, std::string_view window);
// Raises (true) or takes down (false) the privacy curtain; answers `enabled` once done.
std::expected<bool, std::string> remote_screen_curtain(App& app, std::string_view window, bool enabled);

// The bytes of `remote_screen_frame` without a stream action: a frame, or a header alone.
std::expected<Bytes, std::string> capture_frame_blocking(App& app, std::uint64_t monitor_index,
                                                         std::uint32_t max_width, bool sharp, bool force,
                                                         bool rgba);

// Stops everything screen sharing runs: the stream, audio, the curtain, the viewer's held input,
// open file transfers; and forgets the captured pictures. Called by the quit.
void shutdown_screen_sharing(App& app);
// The same, for PC Remote's switches (screen access off, PC Remote off, the cloud session's end).
void stop_screen_sharing(App& app);

void connect_remote_screen_commands(desktop::CommandRegistry& registry);

}  // namespace zm::remote_screen
