#pragma once

#include <string_view>

#include "base/json.hpp"
#include "shell/app.hpp"

namespace zm::desktop {

inline constexpr std::string_view MAIN_WINDOW = "main";

// Re-evaluates whether the main web view is needed in the foreground (window shown and not
// minimized, or a PC Remote or support session running); subsystems call it whenever their
// session state changes. Callable from any thread.
void refresh_main_window_visibility(App& app);

// The evaluation itself; `forced` applies the state even when it did not change.
void update_main_window_visibility(App& app, shell::Window& main, bool forced);

// Dispatches a DOM CustomEvent with the JSON detail on `window` of the main window's page;
// nothing happens when there is no main window.
void dispatch_main_event(App& app, std::string_view event_name, const Json& detail);
void dispatch_main_event(App& app, std::string_view event_name, const OrderedJson& detail);

}  // namespace zm::desktop
