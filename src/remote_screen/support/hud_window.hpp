#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "remote_screen/monitors.hpp"

namespace zm {
class App;
}

namespace zm::remote_screen::support {

inline constexpr std::string_view HUD_WINDOW = "support-hud";
inline constexpr double HUD_WIDTH = 404;
inline constexpr double HUD_HEIGHT = 118;
inline constexpr double HUD_TOP_OFFSET = 16;

struct HudGeometry {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const HudGeometry&) const = default;
};

// Where the HUD sits on a monitor at a scale: centred across the top, just below its edge, in
// physical pixels. A scale outside 0.25 < s <= 8 counts as 1.
HudGeometry hud_window_geometry(const remote_screen::MonitorInfo& monitor, double scale);

// Builds the HUD window hidden on the monitor (it shows itself once its page has loaded), or
// places and shows the one already there. Fails with "hud_open_failed: " and the window
// system's text when the window cannot be built.
std::expected<void, std::string> open_support_hud(App& app, const remote_screen::MonitorInfo& monitor);

// Destroys the HUD window, when there is one.
void close_support_hud(App& app);

// The HUD's page finished loading: while a session runs it gets the state and the window shows.
void hud_page_loaded(App& app);

}  // namespace zm::remote_screen::support
