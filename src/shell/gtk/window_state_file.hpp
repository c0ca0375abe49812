#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/window.hpp"

namespace zm::shell::gtk {

inline constexpr std::string_view WINDOW_STATE_FILE = ".window-state.json";

// What is kept of one window; a part is absent until it was saved once.
struct SavedWindow {
    std::optional<PhysicalPosition> position;
    std::optional<PhysicalSize> size;  // the size when not maximized
    std::optional<bool> maximized;
};
using WindowStates = std::map<std::string, SavedWindow>;

// Reads ".window-state.json": an object of labels; parts that are missing or malformed are
// left out, so a damaged entry never stops the others from being restored. Text that is not a
// JSON object reads as no state at all.
WindowStates parse_window_states(std::string_view text);
std::string window_states_text(const WindowStates& states);

// The states after saving `now`: the flagged parts of each saved window replace the stored
// ones; unflagged parts and windows that are not open keep what the file had.
WindowStates merge_window_states(WindowStates stored, const WindowStates& now, std::uint32_t flags);

// A monitor's area in physical pixels.
struct ScreenArea {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};
// Whether a window of that place and size shows on one of the monitors. The file may hold any
// 32-bit values, so the edges are summed in 64 bits.
bool shows_on_some_monitor(const PhysicalPosition& position, const PhysicalSize& size,
                           std::span<const ScreenArea> monitors);
// The saved geometry within what the X server takes: 16-bit coordinates and sizes.
SavedWindow within_window_system(SavedWindow saved);

}  // namespace zm::shell::gtk
