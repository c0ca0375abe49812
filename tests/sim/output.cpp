#include "sim/output.hpp"

namespace zm::sim {

void Output::line(const std::string& json_line) {
    std::lock_guard lock(mutex_);
    if (!closed_) stream_ << json_line << '\n' << std::flush;
}

void Output::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    stream_.flush();
}

}  // namespace zm::sim
