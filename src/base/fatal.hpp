#pragma once

#include <string_view>

namespace zm {

// Ends the process at once after writing the message to standard error. For internal
// faults only: no unwinding, no destructors, exit code 101.
[[noreturn]] void fatal(std::string_view message);

}  // namespace zm
