#pragma once

#include <mutex>
#include <ostream>
#include <string>
#include <utility>

namespace zm::sim {

// One JSON line per observable effect, written whole even when threads race.
class Output {
public:
    explicit Output(std::ostream& stream) : stream_(stream) {}
    void line(const std::string& json_line);
    // Runs f while no line is being written, so that what it reads of the stream is whole.
    template <class F>
    decltype(auto) while_still(F&& f) {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)();
    }

    // Waits for a line being written to end; lines after this are dropped, so that the process
    // can end with threads still running and no line is cut short.
    void close();

private:
    std::mutex mutex_;
    std::ostream& stream_;
    bool closed_ = false;
};

}  // namespace zm::sim
