#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zm {

// Reads the host of a URL as browsers do and answers it serialised: an IPv6 address in
// brackets, an IPv4 address in dotted decimal, a domain in ASCII (lower case, IDNA-mapped), or
// for a scheme that is not special (`opaque`) the text itself with controls and non-ASCII
// percent-encoded.
std::expected<std::string, std::string> parse_url_host(std::string_view input, bool opaque);

}  // namespace zm
