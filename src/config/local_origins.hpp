#pragma once

#include <array>
#include <string_view>

namespace zm::config {

// The origins under which the shell serves the program's own pages: its own scheme, and the
// http and https forms of its localhost alias. Lower case.
inline constexpr std::array<std::string_view, 3> LOCAL_PAGE_ORIGINS{
    "zolmar-app://localhost",
    "http://zolmar-app.localhost",
    "https://zolmar-app.localhost",
};

}  // namespace zm::config
