#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "shell/app.hpp"

namespace zm::desktop {

inline constexpr std::string_view MAIN_WINDOW = "main";

// Builds the hidden main window at the service URL of the route, with its navigation, new-window
// and page-load policies, and attaches on_main_window_event.
std::expected<std::shared_ptr<shell::Window>, std::string> build_main_window(App& app,
                                                                             std::string_view route);

// Re-evaluates whether the main web view is needed in the foreground (window shown and not
// minimized, or a PC Remote or support session running); subsystems call it whenever their
// session state changes. Callable from any thread.
void refresh_main_window_visibility(App& app);

// The evaluation itself; `forced` applies the state even when it did not change.
void update_main_window_visibility(App& app, shell::Window& main, bool forced);

// Tells the page whether its window has the focus: sets `__zmFront` and dispatches
// "zm-desktop-focus".
void emit_focus_hint(shell::Window& main, bool focused);

// A finished load: the focus hint, then a forced visibility evaluation.
void on_main_page_load(App& app, shell::Window& main);

// Resizes and focus changes re-evaluate the web view; a close hides the window to the tray
// unless the program is exiting. Answers true to prevent the close.
bool on_main_window_event(App& app, const shell::WindowEvent& event);

// Shows, unminimizes and focuses the main window, when there is one.
void bring_main_window_to_front(App& app);

// Dispatches a DOM CustomEvent with the JSON detail on `window` of the main window's page;
// nothing happens when there is no main window.
void dispatch_main_event(App& app, std::string_view event_name, const Json& detail);
void dispatch_main_event(App& app, std::string_view event_name, const OrderedJson& detail);

}  // namespace zm::desktop
