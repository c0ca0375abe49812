#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/page_origin.hpp"
#include "shell/call.hpp"
#include "shell/gtk/web_extension/bridge_address.hpp"

namespace zm::shell::gtk {

// The program's own pages are served under this scheme and host; only they count as local.
inline constexpr std::string_view LOCAL_SCHEME = "zolmar-app";
inline constexpr std::string_view LOCAL_ORIGIN = "zolmar-app://localhost";
// A call whose page can take byte replies from shared memory asks for them ("reply=slot"); such a
// reply is then answered with this type and the reply's one-shot id as the body.
inline constexpr std::string_view SLOT_REPLY_TYPE = "application/vnd.zolmar.reply-slot";

// The script injected into the top frame of every page: `window.__zm.invoke(command, args)`.
std::string_view page_api_script();

// The URL of a local page path ("/hud.html").
std::string local_page_url(std::string_view path);

struct BridgeTarget {
    std::string command;
    bool bytes = false;  // the body is raw bytes rather than JSON text
};
// Reads the path of a bridge request; nullopt for anything else.
std::optional<BridgeTarget> parse_bridge_path(std::string_view path);
// The payload of a call from its request body. JSON is read strictly: a page's own serialiser
// never repeats a key, so a repeated one is forged or broken, and a lenient read would hand the
// command whichever copy came last instead of refusing it.
std::expected<Payload, std::string> read_call_payload(const BridgeTarget& target, std::string_view body);
// The id of "/reply/<id>", where a page reads back a reply it could not take from shared memory.
std::optional<std::string> parse_reply_path(std::string_view path);

// The calling page as the engine attests it, from the Origin header of its request: the local
// origin is a local page; a real origin stands for its pages (the origin with the path "/");
// a missing or opaque ("null") origin stands for no page and matches no grant.
config::PageOrigin page_origin_from_header(std::optional<std::string_view> origin);
// The calling page as the web-process extension names it: the URL of the calling document, so
// a document of another kind under the same origin (a blob, about:srcdoc, about:blank) is told
// apart. A document under the local origin is a local page; no caller matches no grant.
config::PageOrigin page_origin_from_caller(const std::optional<std::string>& document_url);

}  // namespace zm::shell::gtk
