#pragma once

#include <mutex>
#include <ostream>
#include <string>

namespace zm::sim {

// One JSON line per observable effect, written whole even when threads race.
class Output {
public:
    explicit Output(std::ostream& stream) : stream_(stream) {}
    void line(const std::string& json_line);

private:
    std::mutex mutex_;
    std::ostream& stream_;
};

}  // namespace zm::sim
