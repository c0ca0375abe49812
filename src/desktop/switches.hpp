#pragma once

#include <array>
#include <string_view>

namespace zm::desktop {

// Starts the program in the tray, its main window not shown.
inline constexpr std::string_view HIDDEN_SWITCH = "--hidden";
// Every switch of the program's own. The rest of a command line (a link a browser handed over,
// say) is input for this run only and is never handed on to another program.
inline constexpr std::array<std::string_view, 1> PROGRAM_SWITCHES{HIDDEN_SWITCH};

}  // namespace zm::desktop
