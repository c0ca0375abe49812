#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace zm::platform {

// Runs f on a new named thread with the given stack size and waits for it to end. The error is
// the system's text when the thread cannot be created.
std::expected<void, std::string> run_on_sized_thread(const std::string& name, std::size_t stack_bytes,
                                                     std::function<void()> f);

}  // namespace zm::platform
