#pragma once

#include <string>
#include <string_view>

namespace zm {

// The HTTP message without its header lines of that name (compared ignoring case); the start
// line and the body after the blank line stay as they are.
std::string without_header(std::string_view message, std::string_view name);

}  // namespace zm
