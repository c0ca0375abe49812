#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace zm::platform::linux_x11 {

// A private X server for the length of one test; its display number comes back through a pipe.
// `options` go to the server as well (such as "-extension", "DAMAGE" to go without one); the
// server runs under `launcher` when one is given (a command that ends by running the rest of its
// arguments in its own place, such as "unshare", "--ipc").
class Xvfb {
public:
    explicit Xvfb(const std::vector<std::string>& options = {},
                  const std::vector<std::string>& launcher = {}) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        std::vector<const char*> argv;
        for (const auto& part : launcher) argv.push_back(part.c_str());
        for (const char* part :
             {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x900x24", "-nolisten", "tcp"})
            argv.push_back(part);
        for (const auto& option : options) argv.push_back(option.c_str());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, const_cast<char**>(argv.data()), environ) != 0)
            pid_ = -1;
        ::close(fds[1]);
        pollfd ready{fds[0], POLLIN, 0};
        std::string number;
        char c;
        while (pid_ > 0 && ::poll(&ready, 1, 10000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    ~Xvfb() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

class X11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (server.name().empty()) GTEST_SKIP() << "no Xvfb";
    }
    Xvfb server;
};

}  // namespace zm::platform::linux_x11
