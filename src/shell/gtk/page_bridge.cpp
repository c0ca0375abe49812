#include "shell/gtk/page_bridge.hpp"

#include "base/url.hpp"

namespace zm::shell::gtk {
namespace {

// Bound to the top frame at document start, before any page script runs. The fetch carries
// no custom header and a CORS-safelisted body type, so the engine sends it without a
// preflight and attaches the Origin header that the bridge trusts.
constexpr std::string_view PAGE_API = R"JS((() => {
  if (window.__zm) return;
  const base = 'zolmar-ipc://localhost/';
  const invoke = async (command, args) => {
    const raw = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    let body = raw ? args : JSON.stringify(args === undefined ? {} : args);
    if (body === undefined) body = 'null';
    let response;
    try {
      response = await fetch(base + (raw ? 'bytes/' : 'json/') + encodeURIComponent(String(command)),
                             { method: 'POST', body, cache: 'no-store' });
    } catch (error) {
      throw String(error && error.message || error);
    }
    const type = response.headers.get('content-type') || '';
    if (response.ok && type.startsWith('application/octet-stream')) return response.arrayBuffer();
    const value = await response.json();
    if (!response.ok) throw typeof value === 'string' ? value : JSON.stringify(value);
    return value;
  };
  Object.defineProperty(window, '__zm', { value: Object.freeze({ invoke }), configurable: false, writable: false });
})();
)JS";

}  // namespace

std::string_view page_api_script() {
    return PAGE_API;
}

std::string local_page_url(std::string_view path) {
    std::string url(LOCAL_ORIGIN);
    if (path.empty() || path.front() != '/') url += '/';
    return url + std::string(path);
}

std::optional<BridgeTarget> parse_bridge_path(std::string_view path) {
    BridgeTarget target;
    if (path.starts_with("/json/")) {
        path.remove_prefix(6);
    } else if (path.starts_with("/bytes/")) {
        path.remove_prefix(7);
        target.bytes = true;
    } else {
        return std::nullopt;
    }
    target.command = percent_decode(path);
    if (target.command.empty()) return std::nullopt;
    return target;
}

config::PageOrigin page_origin_from_header(std::optional<std::string_view> origin) {
    if (!origin || origin->empty() || *origin == "null") return config::PageOrigin::remote("");
    if (*origin == LOCAL_ORIGIN) return config::PageOrigin::local_page();
    return config::PageOrigin::remote(std::string(*origin) + "/");
}

}  // namespace zm::shell::gtk
