#include "sim/sim_commands.hpp"

#include "base/json.hpp"

namespace zm::sim {

std::expected<int, std::string> RecordingCommandRunner::run(std::span<const std::string> argv,
                                                            std::chrono::milliseconds limit) {
    int code = 0;
    {
        std::lock_guard lock(mutex_);
        runs_.emplace_back(argv.begin(), argv.end());
        code = exit_code_;
    }
    if (output_)
        output_->line(dump(OrderedJson{{"ev", "command"},
                                       {"argv", std::vector<std::string>(argv.begin(), argv.end())},
                                       {"limit_ms", limit.count()},
                                       {"exit", code}}));
    return code;
}

void RecordingCommandRunner::set_exit_code(int code) {
    std::lock_guard lock(mutex_);
    exit_code_ = code;
}

std::vector<std::vector<std::string>> RecordingCommandRunner::runs() const {
    std::lock_guard lock(mutex_);
    return runs_;
}

}  // namespace zm::sim
