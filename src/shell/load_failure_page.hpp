#pragma once

#include <optional>
#include <string>

#include "shell/window.hpp"

namespace zm::shell {

// The page shown in place of a page that could not be loaded: the address, the reason and a
// Retry link that loads the address again, drawn in the window's own background colour with
// text that stays readable on it. It holds no script.
std::string load_failure_page(const std::string& url, const std::string& reason,
                              std::optional<Rgba> background);

}  // namespace zm::shell
