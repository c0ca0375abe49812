#pragma once

#include "platform/processes.hpp"

namespace zm::platform::linux_proc {

// Processes as /proc shows them. Ending one goes through a process file descriptor opened
// before its name is checked, so the signal reaches the process that was checked even when its
// id is handed to a new process meanwhile.
class ProcProcesses final : public Processes {
public:
    std::vector<ProcessFacts> list() const override;
    std::optional<ProcessFacts> find(std::uint32_t pid) const override;
    std::uint32_t own_pid() const override;
    std::span<const std::string_view> protected_names() const override;
    std::expected<void, EndFailure> terminate(std::uint32_t pid, std::string_view name) override;
};

}  // namespace zm::platform::linux_proc
