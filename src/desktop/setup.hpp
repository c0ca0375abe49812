#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "shell/run_event.hpp"

namespace zm::desktop {

// Starts the program in the tray, its main window not shown.
inline constexpr std::string_view HIDDEN_SWITCH = "--hidden";
// Every switch of the program's own. The rest of a command line (a link a browser handed over,
// say) is input for this run only and is never handed on to another program.
inline constexpr std::array<std::string_view, 1> PROGRAM_SWITCHES{HIDDEN_SWITCH};

// Runs once on the loop thread when the event loop is ready, before any window exists. An
// error stops the process with "Failed to setup app: " and the error.
std::expected<void, std::string> setup_app(App& app);

// Every run event after set-up; answers true to prevent the exit the event asks for.
bool on_run_event(App& app, const shell::RunEvent& event);

}  // namespace zm::desktop
