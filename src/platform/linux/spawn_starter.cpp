#include "platform/linux/spawn_starter.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace zm::platform {

std::expected<void, std::string> SpawnStarter::check(const std::filesystem::path& program) {
    struct stat status {};
    if (::stat(program.c_str(), &status) != 0) return std::unexpected(std::strerror(errno));
    if (!S_ISREG(status.st_mode)) return std::unexpected(std::strerror(EACCES));
    // The kernel's own answer: it also refuses a file on a file system mounted noexec.
    if (::access(program.c_str(), X_OK) != 0) return std::unexpected(std::strerror(errno));
    return {};
}

std::expected<void, std::string> SpawnStarter::start(const std::filesystem::path& program,
                                                     const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    if (int rc = posix_spawnattr_init(&attr); rc != 0) return std::unexpected(std::strerror(rc));
    // Its own session keeps it out of this process's terminal and process group; the signal
    // state is reset so nothing this process blocks or ignores carries over.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // It gets no descriptor of ours but the standard three: a listening socket it inherited
    // would keep the port from the release it starts again (Asio opens its sockets without
    // close-on-exec).
    posix_spawn_file_actions_t actions;
    if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) {
        posix_spawnattr_destroy(&attr);
        return std::unexpected(std::strerror(rc));
    }
    int rc = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    pid_t pid = 0;
    if (rc == 0) rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return std::unexpected(std::strerror(rc));
    return {};
}

}  // namespace zm::platform
