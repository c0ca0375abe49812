#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <boost/url/url.hpp>

namespace zm {

// Parses a URL as a browser hands it over. Browsers tolerate characters that the URI grammar
// does not (spaces, "|", "^", non-ASCII, ...): they are percent-encoded first, so the parser
// sees what a browser would send on the wire.
std::expected<boost::urls::url, std::string> parse_web_url(std::string_view text);

// Decodes "%XX" escapes; with `plus_as_space`, "+" is a space (form data). A "%" without two
// hex digits after it stays as it is, the way browsers read it. The result may be invalid UTF-8.
std::string percent_decode(std::string_view text, bool plus_as_space = false);

// Lower-cases ASCII letters; hosts and schemes compare this way.
std::string ascii_lower(std::string_view text);

}  // namespace zm
