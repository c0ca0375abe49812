#include "base/fatal.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace zm {

namespace {

// Raw write(2): stdio may be mid-use by the faulting thread, and nothing is flushed after _Exit.
void write_all_stderr(std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

void fatal(std::string_view message) {
    write_all_stderr(message);
    write_all_stderr("\n");
    // No unwinding and no static destructors: other threads may still be using them.
    std::_Exit(101);
}

}  // namespace zm
