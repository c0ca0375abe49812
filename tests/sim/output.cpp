#include "sim/output.hpp"

namespace zm::sim {

void Output::line(const std::string& json_line) {
    std::lock_guard lock(mutex_);
    stream_ << json_line << '\n' << std::flush;
}

}  // namespace zm::sim
