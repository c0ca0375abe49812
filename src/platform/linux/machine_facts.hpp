#pragma once

#include "platform/machine_info.hpp"

namespace zm::platform::linux_proc {

// The machine as the kernel and the distribution describe it (/proc/meminfo, os-release).
class LinuxMachineInfo final : public MachineInfo {
public:
    std::optional<std::string> host_name() const override;
    MemoryStatus memory() const override;
    std::string os_name() const override;
};

}  // namespace zm::platform::linux_proc
