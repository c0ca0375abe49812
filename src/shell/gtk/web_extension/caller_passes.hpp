#pragma once

#include <webkit2/webkit-web-extension.h>

namespace zm::shell::gtk {

// In the web process: gives each page's top frame the function that issues caller passes
// (CALLER_PASS_FUNCTION).
void offer_caller_passes();

// Rewrites a request to the bridge before it leaves: it names the document its pass was issued
// to, or no caller at all.
void stamp_bridge_request(WebKitWebPage* page, WebKitURIRequest* request);

}  // namespace zm::shell::gtk
