#pragma once

#include <cstdint>
#include <map>
#include <optional>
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

}  // namespace zm::shell::gtk
