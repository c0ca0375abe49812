#pragma once

// CPU of other processes a benchmark drives (the web engine's, the X server, the session bus),
// read from /proc in clock ticks: a benchmark that counts only its own process misses the work
// it hands to them.
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zm::bench {

// User and system CPU of a whole process (every thread), in milliseconds; 0 once it is gone.
inline double cpu_ms_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The command name may hold blanks and parentheses: the fields are counted after its end.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string skip;
    for (int i = 3; i < 14; ++i) fields >> skip;  // state .. cmajflt
    double user = 0, system = 0;
    fields >> user >> system;
    return (user + system) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

inline double cpu_ms_of(const std::vector<pid_t>& pids) {
    double sum = 0;
    for (const pid_t pid : pids) sum += cpu_ms_of(pid);
    return sum;
}

// The processes this one started (any of its threads), alive now.
inline std::vector<pid_t> children_of_self() {
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream list(task.path() / "children");
        for (pid_t child; list >> child;) children.push_back(child);
    }
    return children;
}

// The process at the other end of a local socket (a connection to the X server, say), from the
// credentials the kernel took when it was made; nothing for a socket of another kind.
inline std::optional<pid_t> peer_pid(int socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer || peer.pid <= 0)
        return std::nullopt;
    return peer.pid;
}

}  // namespace zm::bench
