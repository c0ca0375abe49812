#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "platform/clock.hpp"
#include "shell/event_loop.hpp"
#include "shell/window.hpp"
#include "sim/output.hpp"

namespace zm::sim {

// The loop thread of the simulation: a thread of its own that runs posted work in order.
class SimEventLoop final : public shell::EventLoop {
public:
    SimEventLoop();
    ~SimEventLoop() override;
    void post(Task task) override;
    bool on_loop_thread() const override { return std::this_thread::get_id() == thread_.get_id(); }
    // Runs everything queued before the call, then returns.
    void drain();

private:
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

// Starts at the real time of its creation and moves only when told; a wait ends when an
// advance reaches its deadline.
class ManualClock final : public platform::Clock {
public:
    MonotonicTime monotonic_now() const override;
    WallTime wall_now() const override;
    bool sleep_until(MonotonicTime deadline, std::stop_token stop) const override;
    // Returns once the clock was advanced past the end of the sleep, or sleepers were released.
    void sleep_for(std::chrono::nanoseconds duration) const override;
    void advance(std::chrono::nanoseconds by);
    // Puts the wall clock at a given time; the monotonic clock does not move.
    void set_wall(WallTime time);

    // Time since the clock was made, and the deadlines of the sleep_until waits under way, in
    // that measure.
    std::chrono::milliseconds elapsed() const;
    std::vector<std::chrono::milliseconds> waits() const;
    // Threads in sleep_for right now.
    std::size_t sleepers() const;
    // Waits a bounded real time for at least n threads to be in sleep_for.
    bool wait_for_sleepers(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Wakes every sleep_for now and lets later ones return at once, so threads can end.
    void release_sleepers();

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable_any moved_;
    const MonotonicTime start_ = std::chrono::steady_clock::now();
    MonotonicTime monotonic_ = start_;
    mutable std::size_t sleepers_ = 0;
    bool released_ = false;
    WallTime wall_ = std::chrono::system_clock::now();
    mutable std::multiset<MonotonicTime> waits_;
};

class SimWindowBackend;

class SimWindow final : public shell::Window {
public:
    SimWindow(shell::WindowOptions options, Output* output, const SimWindowBackend* backend = nullptr)
        : options_(std::move(options)), output_(output), backend_(backend), visible_(options_.visible) {}

    const std::string& label() const override { return options_.label; }
    void eval(std::string script) override;
    void show() override;
    void hide() override;
    void focus() override;
    void unminimize() override;
    bool is_visible() const override { return visible_; }
    bool is_minimized() const override { return minimized_; }
    bool is_focused() const override { return focused_; }
    void navigate(std::string url) override;
    void set_web_view_active(bool active) override;
    void set_event_handler(shell::WindowEventHandler handler) override;
    void destroy() override;
    void start_dragging() override { ++drags_; }
    // Geometry is reported as "size" and "position"; the window sits on the simulated monitor.
    void set_physical_size(shell::PhysicalSize size) override;
    void set_physical_position(shell::PhysicalPosition position) override;
    double scale_factor() const override;
    std::optional<shell::MonitorArea> current_monitor() const override;
    // Where the program last placed and sized the window; nullopt until it did both.
    std::optional<shell::PhysicalRect> outer_rect() const override;
    void show_without_focus() override;

    // What the desktop does to the window, as the user or the window manager would.
    void minimize() { minimized_ = true; }
    void restore() { minimized_ = false; }
    void set_shown(bool shown) { visible_ = shown; }
    // Delivers a window event to the program; answers whether it prevented a close.
    bool fire(const shell::WindowEvent& event);
    // The page asking to navigate (answers whether the window lets it), to open a new window,
    // and a load that finished, delivered through the window's handlers.
    bool request_navigation(const std::string& url) const;
    void request_new_window(const std::string& url) const;
    void finish_load(const std::string& url) const;

    const shell::WindowOptions& options() const { return options_; }
    int drags() const { return drags_; }
    bool web_view_active() const { return web_view_active_; }

private:
    void report(const char* op, const Json& detail = nullptr) const;

    shell::WindowOptions options_;
    Output* output_;
    const SimWindowBackend* backend_;
    std::atomic<bool> visible_;
    std::atomic<bool> minimized_{false};
    std::atomic<bool> focused_{false};
    std::atomic<bool> web_view_active_{true};
    std::atomic<int> drags_{0};
    mutable std::mutex geometry_mutex_;
    std::optional<shell::PhysicalPosition> position_;
    std::optional<shell::PhysicalSize> size_;
    std::mutex handler_mutex_;
    shell::WindowEventHandler handler_;
};

// Builds simulated windows; each reports the script evaluated in it to the output, if any.
class SimWindowBackend final : public shell::WindowBackend {
public:
    explicit SimWindowBackend(Output* output = nullptr) : output_(output) {}
    std::expected<std::shared_ptr<shell::Window>, std::string> create(
        const shell::WindowOptions& options) override;
    // Makes building windows fail with this text (empty: succeed again).
    void fail_with(std::string error);
    // Runs as each window starts being built, on the building thread.
    void on_create(std::function<void(const shell::WindowOptions&)> observer);
    // The one monitor every window is on; nullopt when the desktop cannot tell (the default).
    void set_monitor(std::optional<shell::MonitorArea> monitor);
    std::optional<shell::MonitorArea> primary_monitor() const override;
    // The same origin as the real backend's, so page URLs look as they do there.
    std::string local_origin() const override { return "zolmar-app://localhost"; }

private:
    Output* output_;
    mutable std::mutex mutex_;
    std::string failure_;
    std::function<void(const shell::WindowOptions&)> on_create_;
    std::optional<shell::MonitorArea> monitor_;
};

}  // namespace zm::sim
