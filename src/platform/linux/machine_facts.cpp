#include "platform/linux/machine_facts.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <map>
#include <sstream>

#include "base/utf8.hpp"

namespace zm::platform::linux_proc {

std::optional<std::string> LinuxMachineInfo::host_name() const {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
    return utf8::make_valid(name);
}

MemoryStatus LinuxMachineInfo::memory() const {
    std::ifstream in("/proc/meminfo");
    std::map<std::string, std::uint64_t> kib;
    std::string key;
    std::uint64_t value = 0;
    std::string unit;
    while (in >> key >> value) {
        std::getline(in, unit);
        kib[key] = value;
    }
    const std::uint64_t total = kib["MemTotal:"] / 1024;
    // What the kernel could hand out without swapping: the rest is in use.
    const std::uint64_t available = kib["MemAvailable:"] / 1024;
    if (total == 0) return {};
    const std::uint64_t used = available < total ? total - available : 0;
    return {used, total, static_cast<std::uint32_t>((used * 100 + total / 2) / total)};
}

std::string LinuxMachineInfo::os_name() const {
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.starts_with("PRETTY_NAME=")) continue;
            std::string value = line.substr(12);
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            if (!value.empty()) return utf8::make_valid(value);
        }
    }
    utsname name{};
    if (uname(&name) != 0) return "Linux";
    return utf8::make_valid(std::string(name.sysname) + " " + name.release);
}

}  // namespace zm::platform::linux_proc
