#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/encoding.hpp"
#include "base/json.hpp"
#include "remote_screen/records.hpp"

namespace zm {
class App;
}
namespace zm::desktop {
class CommandRegistry;
}

namespace zm::remote_screen::support {

// The support session's page commands. The HUD's two serve the window "support-hud" only, the
// others the window "main" only; any other window gets "forbidden".

std::expected<OrderedJson, std::string> support_start(App& app, std::string_view window,
                                                      std::string_view helper_name);
std::expected<OrderedJson, std::string> support_monitors(App& app, std::string_view window);
std::expected<OrderedJson, std::string> support_set_monitor(App& app, std::string_view window,
                                                            std::uint64_t index);
std::expected<void, std::string> support_input(App& app, std::string_view window,
                                               const remote_screen::InputPacket& packet);
std::expected<void, std::string> support_clipboard(App& app, std::string_view window, std::string_view text);

struct SupportFrameArgs {
    std::uint64_t monitor_index = 0;
    std::uint32_t max_width = 0;
    std::string quality;
    bool force = false;
    std::optional<std::string> pixel_format;
};
std::expected<Bytes, std::string> support_screen_frame(App& app, std::string_view window,
                                                       const SupportFrameArgs& args);
std::expected<void, std::string> support_stop(App& app, std::string_view window);
std::expected<OrderedJson, std::string> support_hud_state(App& app, std::string_view window);
std::expected<OrderedJson, std::string> support_hud_action(App& app, std::string_view window,
                                                           std::string_view action);

// The frame of a support session (a sharing-off header when none runs), from the session's own
// capture cache; on a secure desktop the helper's held input is let go.
std::expected<Bytes, std::string> capture_support_frame_blocking(App& app, std::uint64_t monitor_index,
                                                                 std::uint32_t max_width, bool sharp,
                                                                 bool force, bool rgba);

void connect_support_commands(desktop::CommandRegistry& registry);

}  // namespace zm::remote_screen::support
