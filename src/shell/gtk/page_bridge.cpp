#include "shell/gtk/page_bridge.hpp"

#include "base/url.hpp"
#include "shell/gtk/web_extension/navigation_gate.hpp"

namespace zm::shell::gtk {
namespace {

// Bound to the top frame at document start, before any page script runs. The fetch carries
// no custom header and a CORS-safelisted body type, so the engine sends it without a
// preflight and attaches the Origin header, which stands for the caller where the extension
// is not there to name the calling document.
constexpr std::string_view PAGE_API = R"JS((() => {
  // The program's web-process extension leaves this in the top frame for this script alone:
  // byte replies then come through shared memory rather than the bridge's own response.
  const take = typeof window.__zmTakeReply === 'function' ? window.__zmTakeReply : null;
  delete window.__zmTakeReply;
  // And this, which names this document as the caller of one request: the program then knows
  // the calling document rather than only its origin.
  const pass = typeof window.__zmCallerPass === 'function' ? window.__zmCallerPass : null;
  delete window.__zmCallerPass;
  // And this, which carries a small call as one message with its reply.
  const send = typeof window.__zmCall === 'function' ? window.__zmCall : null;
  delete window.__zmCall;
  if (window.__zm) return;
  const base = 'zolmar-ipc://localhost/';
  const post = async (path, body) => {
    try {
      return await fetch(base + path, { method: 'POST', body, cache: 'no-store' });
    } catch (error) {
      throw String(error && error.message || error);
    }
  };
  const settle = async (response) => {
    const type = response.headers.get('content-type') || '';
    if (response.ok && type.startsWith('application/octet-stream')) return response.arrayBuffer();
    if (response.ok && type.startsWith('application/vnd.zolmar.reply-slot') && take) {
      const id = await response.text();
      // Should the web process fail to copy them, the bytes are read back once through the bridge.
      return new Promise((resolve, reject) => take(id, resolve, reject))
        .catch(async () => settle(await post('reply/' + id)));
    }
    const value = await response.json();
    if (!response.ok) throw typeof value === 'string' ? value : JSON.stringify(value);
    return value;
  };
  const viaMessage = (command, body) => new Promise((resolve, reject) => send(command, body, (kind, value) => {
    if (kind === 0) resolve(JSON.parse(value));
    else if (kind === 1) resolve(value);
    else if (kind === 3) post('reply/' + value).then(settle).then(resolve, reject);
    else reject(value);
  }));
  const invoke = async (command, args) => {
    const raw = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    let body = raw ? args : JSON.stringify(args === undefined ? {} : args);
    if (body === undefined) body = 'null';
    // Arguments over 64 KiB and raw bytes go through the scheme, which reads its body in pieces.
    if (send && !raw && body.length <= 65536) return viaMessage(String(command), body);
    const query = [];
    if (pass) query.push('pass=' + encodeURIComponent(pass()));
    if (take) query.push('reply=slot');
    const path = (raw ? 'bytes/' : 'json/') + encodeURIComponent(String(command)) +
      (query.length ? '?' + query.join('&') : '');
    return settle(await post(path, body));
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

std::expected<Payload, std::string> read_call_payload(const BridgeTarget& target, std::string_view body) {
    if (target.bytes) return Payload(Bytes(body.begin(), body.end()));
    auto json = parse_json_strict(body);
    if (!json) return std::unexpected("bad_json: " + json.error());
    return Payload(std::move(*json));
}

std::optional<std::string> parse_reply_path(std::string_view path) {
    if (!path.starts_with("/reply/")) return std::nullopt;
    path.remove_prefix(7);
    if (path.empty()) return std::nullopt;
    return std::string(path);
}

config::PageOrigin page_origin_from_header(std::optional<std::string_view> origin) {
    if (!origin || origin->empty() || *origin == "null") return config::PageOrigin::remote("");
    if (*origin == LOCAL_ORIGIN) return config::PageOrigin::local_page();
    return config::PageOrigin::remote(std::string(*origin) + "/");
}

config::PageOrigin page_origin_from_caller(const std::optional<std::string>& document_url) {
    if (!document_url || document_url->empty()) return config::PageOrigin::remote("");
    if (url_origin(*document_url) == LOCAL_ORIGIN) return config::PageOrigin::local_page();
    return config::PageOrigin::remote(*document_url);
}

}  // namespace zm::shell::gtk
