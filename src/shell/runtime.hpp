#pragma once

#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <stop_token>
#include <type_traits>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

namespace zm::shell {

// The asynchronous runtime: a pool for tasks (asynchronous commands) and a second pool for
// blocking work (capture, audio start, the update task's long waits), so a blocking job never
// starves the tasks that wait for it.
class Runtime {
public:
    using Task = std::move_only_function<void()>;

    explicit Runtime(std::size_t task_threads = 4, std::size_t blocking_threads = 8)
        : tasks_(task_threads), blocking_(blocking_threads) {}
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    ~Runtime() { stop(); }

    // Starts a detached task; nothing keeps a handle of it.
    void spawn(Task task) { post_to(tasks_, std::move(task)); }

    // Runs f on the blocking pool; the future is how a task awaits it.
    template <class F>
    std::future<std::invoke_result_t<F>> run_blocking(F f) {
        using R = std::invoke_result_t<F>;
        auto promise = std::make_shared<std::promise<R>>();
        auto result = promise->get_future();
        post_to(blocking_, [promise, f = std::move(f)]() mutable {
            if constexpr (std::is_void_v<R>) {
                f();
                promise->set_value();
            } else {
                promise->set_value(f());
            }
        });
        return result;
    }

    // Requested when the process is on its way out; long waits watch it so they end at once.
    std::stop_token stop_token() const { return stopping_.get_token(); }
    void request_stop() { stopping_.request_stop(); }

    // Ends the long waits, waits for queued work to finish and ends the pools' threads.
    void stop() {
        request_stop();
        tasks_.join();
        blocking_.join();
    }

private:
    static void post_to(boost::asio::thread_pool& pool, Task task) {
        boost::asio::post(pool, [task = std::move(task)]() mutable { task(); });
    }

    std::stop_source stopping_;
    boost::asio::thread_pool tasks_;
    boost::asio::thread_pool blocking_;
};

}  // namespace zm::shell
