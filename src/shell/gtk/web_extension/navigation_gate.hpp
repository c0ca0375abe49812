#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zm::shell::gtk {

// The message a web process sends its web view with the address of a main-frame load it
// refused to send (a string), so the window can decide that address as a navigation.
inline constexpr const char* MAIN_FRAME_REFUSED_MESSAGE = "main-frame-refused";
// Where a refused main-frame load is pointed instead: a scheme nothing handles.
inline constexpr const char* REFUSED_LOAD_URL = "zolmar-refused:";

// "scheme://host[:port]" of an absolute URL read as browsers read it (base/url), scheme and
// host in lower case and the scheme's default port left out; empty when the URL has no host or
// cannot be read.
std::string url_origin(std::string_view url);

// Whether a request a page's web process is about to send is its main frame's own load: one for
// the address the page is loading (`page_uri`, which the engine sets as a load starts) or a
// redirect away from it, that the engine sends for a document. The page's address stays that of
// a load the window refused until another load starts, so a fetch, an image or a frame of that
// same address afterwards is told apart by its destination (the engine's "Sec-Fetch-Dest").
// The engine sends that header only to potentially trustworthy addresses (https, loopback), so
// after a link out to a plain http address the address alone decides: a later request of it is
// taken for the window's load, refused and handed to the browser again (the browser shows it at
// most once in 10 s). From the https service page such a request is mixed content, which the
// engine blocks or upgrades to https anyway.
bool is_main_frame_request(std::string_view target, std::optional<std::string_view> redirected_from,
                           std::string_view page_uri, std::optional<std::string_view> destination);

// Whether a request for a page's main frame may be sent: one that reaches no server (the
// program's own schemes, blob:, data:, about:) always; an http or https one only to one of the
// allowed origins, so a navigation the window would refuse never leaves the machine.
bool main_frame_request_may_leave(std::string_view url, std::span<const std::string> allowed_origins);

}  // namespace zm::shell::gtk
