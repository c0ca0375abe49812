#pragma once

#include <webkit2/webkit-web-extension.h>

namespace zm::shell::gtk {

// In the web process: gives each page's top frame the functions of its page API that name the
// calling document: the one that issues caller passes for the bridge's scheme
// (CALLER_PASS_FUNCTION) and the one that sends small calls as messages (CALL_FUNCTION).
void offer_page_calls();

// Rewrites a request to the bridge before it leaves: it names the document its pass was issued
// to, or no caller at all.
void stamp_bridge_request(WebKitWebPage* page, WebKitURIRequest* request);

}  // namespace zm::shell::gtk
