#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/command_runner.hpp"
#include "sim/output.hpp"

namespace zm::sim {

// Stands in for the system commands of the Linux power service: records each argument vector
// and answers the exit code set, running nothing.
class RecordingCommandRunner final : public platform::linux_power::CommandRunner {
public:
    explicit RecordingCommandRunner(Output* output) : output_(output) {}
    std::expected<int, std::string> run(std::span<const std::string> argv,
                                        std::chrono::milliseconds limit) override;

    void set_exit_code(int code);
    std::vector<std::vector<std::string>> runs() const;

private:
    Output* output_;
    mutable std::mutex mutex_;
    int exit_code_ = 0;
    std::vector<std::vector<std::string>> runs_;
};

}  // namespace zm::sim
