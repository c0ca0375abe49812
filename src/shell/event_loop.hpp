#pragma once

#include <functional>
#include <future>
#include <type_traits>

namespace zm::shell {

// The one loop that owns every window, web view and the tray (the main thread).
class EventLoop {
public:
    using Task = std::move_only_function<void()>;

    virtual ~EventLoop() = default;
    // Queues work onto the loop thread; callable from any thread.
    virtual void post(Task task) = 0;
    virtual bool on_loop_thread() const = 0;

    // Runs the work on the loop thread: inline when already there, else queued.
    void dispatch(Task task) {
        if (on_loop_thread()) {
            task();
        } else {
            post(std::move(task));
        }
    }

    // Runs f on the loop thread and waits for its result. Inline on the loop thread, where
    // waiting for the loop would deadlock.
    template <class F>
    std::invoke_result_t<F> call(F f) {
        using R = std::invoke_result_t<F>;
        if (on_loop_thread()) return f();
        std::promise<R> promise;
        auto result = promise.get_future();
        post([&promise, &f] {
            if constexpr (std::is_void_v<R>) {
                f();
                promise.set_value();
            } else {
                promise.set_value(f());
            }
        });
        return result.get();
    }
};

}  // namespace zm::shell
