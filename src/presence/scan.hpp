#pragma once

#include <cstddef>

namespace zm {
class App;
}

namespace zm::presence {

// Upper bound of the settings page's list, reached through program rows only.
inline constexpr std::size_t DETECTED_APPS_MAX = 24;
inline constexpr std::size_t RECENT_APPS_MAX = 12;

// One look at the desktop: stores the preview, the detected apps and, with sharing on, the
// recent apps. With `share`, a changed activity becomes the shared one and the main window
// hears of it; with sharing switched off meanwhile, nothing is shared.
void scan_presence(App& app, bool share);

}  // namespace zm::presence
