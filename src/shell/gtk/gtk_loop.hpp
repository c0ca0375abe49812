#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/event_loop.hpp"
#include "shell/facilities.hpp"
#include "shell/run_event.hpp"

namespace zm::shell::gtk {

// The GLib main context of the main thread. Work posted from any thread runs there in order.
class GtkEventLoop final : public EventLoop {
public:
    // Must be built on the thread that will run the loop.
    GtkEventLoop();
    ~GtkEventLoop() override;
    void post(Task task) override;
    bool on_loop_thread() const override { return std::this_thread::get_id() == owner_; }

private:
    static int drain(void* self);

    std::thread::id owner_;
    std::mutex mutex_;
    std::deque<Task> queue_;
    unsigned source_ = 0;  // the pending idle source, 0 when none
};

// Runs the GTK main loop and ends it: an explicit exit carries its code, the loss of the last
// window asks without one and may be refused by the run-event handler.
class GtkControl final : public ShellControl {
public:
    using RunEventHandler = std::function<bool(const RunEvent&)>;  // true prevents the exit

    explicit GtkControl(EventLoop& loop) : loop_(loop) {}
    void set_run_event_handler(RunEventHandler handler) { handler_ = std::move(handler); }

    void exit(int code) override;
    // The last window is gone; called on the loop thread.
    void last_window_closed();
    // Runs the loop until an exit goes through; returns the exit code.
    int run();

private:
    void finish(int code);

    EventLoop& loop_;
    RunEventHandler handler_;
    std::atomic<int> code_{0};
    std::atomic<bool> leaving_{false};
};

}  // namespace zm::shell::gtk
