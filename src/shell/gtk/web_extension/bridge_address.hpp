#pragma once

#include <optional>
#include <string>
#include <string_view>

// How a page call's address names its caller. Only the web process knows which document made
// a request, so the page API asks the program's extension for a one-shot pass before each call
// and puts it in the address; the extension, which sees every request leave, rewrites the
// address to name the document the pass was issued to, and names no caller for a request
// without a valid pass (a document's own fetch of the bridge).
namespace zm::shell::gtk {

// Page calls are POSTed to this scheme: "zolmar-ipc://localhost/json/<command>" or ".../bytes/<command>".
inline constexpr std::string_view BRIDGE_SCHEME = "zolmar-ipc";

// The top frame's function, there only for the page API to pick up: `__zmCallerPass()` returns a
// pass that names the frame's document for one request.
inline constexpr const char* CALLER_PASS_FUNCTION = "__zmCallerPass";

struct BridgeQuery {
    std::optional<std::string> pass;    // as the page API sent it
    std::optional<std::string> caller;  // as the extension wrote it: the calling document's URL
    bool slot_reply = false;            // byte replies may come through shared memory
};

// The query of a bridge address; unknown parameters are ignored.
BridgeQuery read_bridge_query(std::string_view url);

// The address as it leaves the web process: the page's scheme, host and path, then only the
// caller that its pass stood for (none without one) and the ask for slot replies. Whatever
// else the page wrote in the query, a caller of its own included, is dropped.
std::string stamped_bridge_address(std::string_view url, const std::optional<std::string>& caller);

// Whether a request goes to the bridge.
bool is_bridge_address(std::string_view url);

}  // namespace zm::shell::gtk
