#include "sim/sim_shell.hpp"


namespace zm::sim {

SimEventLoop::SimEventLoop() : thread_([this] { loop(); }) {}

SimEventLoop::~SimEventLoop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void SimEventLoop::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    wake_.notify_all();
}

void SimEventLoop::drain() {
    call([] {});
}

void SimEventLoop::loop() {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
    }
}

ManualClock::MonotonicTime ManualClock::monotonic_now() const {
    std::lock_guard lock(mutex_);
    return monotonic_;
}

ManualClock::WallTime ManualClock::wall_now() const {
    std::lock_guard lock(mutex_);
    return wall_;
}

void ManualClock::advance(std::chrono::milliseconds by) {
    std::lock_guard lock(mutex_);
    monotonic_ += by;
    wall_ += by;
}

void SimWindow::report(const char* op, const Json& detail) const {
    if (!output_) return;
    OrderedJson line{{"ev", "window"}, {"window", options_.label}, {"op", op}};
    if (!detail.is_null()) line["value"] = OrderedJson::parse(dump(detail));
    output_->line(dump(line));
}

void SimWindow::eval(std::string script) {
    if (output_) output_->line(dump(OrderedJson{{"ev", "eval"}, {"window", options_.label}, {"script", script}}));
}

void SimWindow::show() {
    visible_ = true;
    report("show");
}

void SimWindow::hide() {
    visible_ = false;
    focused_ = false;
    report("hide");
}

void SimWindow::focus() {
    focused_ = true;
    report("focus");
}

void SimWindow::unminimize() {
    minimized_ = false;
    report("unminimize");
}

void SimWindow::navigate(std::string url) { report("navigate", url); }

void SimWindow::set_web_view_active(bool active) {
    web_view_active_ = active;
    report("web_view_active", active);
}

void SimWindow::set_event_handler(shell::WindowEventHandler handler) {
    std::lock_guard lock(handler_mutex_);
    handler_ = std::move(handler);
}

void SimWindow::destroy() {
    visible_ = false;
    report("destroy");
}

bool SimWindow::fire(const shell::WindowEvent& event) {
    if (event.kind == shell::WindowEvent::Kind::focus_changed) focused_ = event.focused;
    shell::WindowEventHandler handler;
    {
        std::lock_guard lock(handler_mutex_);
        handler = handler_;
    }
    return handler && handler(event);
}

std::expected<std::shared_ptr<shell::Window>, std::string> SimWindowBackend::create(
    const shell::WindowOptions& options) {
    return std::make_shared<SimWindow>(options, output_);
}

}  // namespace zm::sim
