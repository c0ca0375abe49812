#pragma once

#include "base/url.hpp"

#include "shell/app.hpp"

namespace zm::desktop {

// The main window's navigation policy: true lets the navigation proceed. Only service URLs,
// "about:blank" and the service's blob URLs stay in the window; other links go to the system
// browser through open_external_url.
bool on_main_navigation(App& app, const Url& url);

// Hands an https, http or mailto URL to the system's default handler, at most once per 10 s for
// the same URL; any other scheme is dropped.
void open_external_url(App& app, const Url& url);

// A page's request for a new window: the web view never opens one. Service URLs under "/__/"
// are dropped; everything else goes to open_external_url.
void on_main_new_window(App& app, const Url& url);

}  // namespace zm::desktop
