#pragma once

#include <chrono>
#include <expected>
#include <span>
#include <string>

namespace zm::platform::linux_power {

// Runs a system command by its absolute path with an argument vector, never through a shell.
// Tests put a recording runner in its place, so nothing they do runs such commands for real.
class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    // argv[0] is the program's absolute path. The exit code, or why it did not run to the end
    // within the time (a command still running then is killed).
    virtual std::expected<int, std::string> run(std::span<const std::string> argv,
                                                std::chrono::milliseconds limit) = 0;
};

class SpawningCommandRunner final : public CommandRunner {
public:
    std::expected<int, std::string> run(std::span<const std::string> argv,
                                        std::chrono::milliseconds limit) override;
};

}  // namespace zm::platform::linux_power
