#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/media_sessions.hpp"

namespace zm::presence {

// How long presence waits for one answer of the media service.
inline constexpr auto MEDIA_WAIT = std::chrono::seconds(2);

// The operation's answer once it completed within the wait; otherwise none, and an operation
// still running is cancelled, so a stuck service costs one wait and nothing lingers.
template <class T>
std::optional<T> await_operation(platform::AsyncOperation<T>& operation,
                                 std::chrono::steady_clock::duration wait = MEDIA_WAIT) {
    using Status = typename platform::AsyncOperation<T>::Status;
    const Status status = operation.status();
    if (status == Status::completed) return operation.result();
    if (status != Status::started) return std::nullopt;

    // The handler may run after this function returned, so what it touches is shared with it.
    struct Signal {
        std::mutex mutex;
        std::condition_variable done;
        bool fired = false;
    };
    auto signal = std::make_shared<Signal>();
    operation.on_done([signal] {
        std::lock_guard lock(signal->mutex);
        signal->fired = true;
        signal->done.notify_all();
    });
    bool fired = false;
    {
        std::unique_lock lock(signal->mutex);
        fired = signal->done.wait_for(lock, wait, [&] { return signal->fired; });
    }
    if (!fired) {
        operation.cancel();
        return std::nullopt;
    }
    if (operation.status() != Status::completed) return std::nullopt;
    return operation.result();
}

}  // namespace zm::presence
