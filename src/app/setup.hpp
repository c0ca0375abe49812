#pragma once

#include <expected>
#include <string>

#include "shell/app.hpp"
#include "shell/run_event.hpp"

namespace zm::app {

// Runs once on the loop thread when the event loop is ready, before any window exists. An
// error stops the process with "Failed to setup app: " and the error.
std::expected<void, std::string> setup_app(App& app);

// Every run event after set-up; answers true to prevent the exit the event asks for.
bool on_run_event(App& app, const shell::RunEvent& event);

}  // namespace zm::app
