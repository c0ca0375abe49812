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

bool ManualClock::sleep_until(MonotonicTime deadline, std::stop_token stop) const {
    std::unique_lock lock(mutex_);
    const auto entry = waits_.insert(deadline);
    const bool reached = moved_.wait(lock, stop, [&] { return monotonic_ >= deadline; });
    waits_.erase(entry);
    return reached;
}

void ManualClock::sleep_for(std::chrono::nanoseconds duration) const {
    std::unique_lock lock(mutex_);
    const auto end = monotonic_ + duration;
    ++sleepers_;
    moved_.notify_all();
    moved_.wait(lock, [&] { return released_ || monotonic_ >= end; });
    --sleepers_;
}

void ManualClock::advance(std::chrono::nanoseconds by) {
    {
        std::lock_guard lock(mutex_);
        monotonic_ += by;
        wall_ += std::chrono::duration_cast<WallTime::duration>(by);
    }
    moved_.notify_all();
}

std::chrono::milliseconds ManualClock::elapsed() const {
    std::lock_guard lock(mutex_);
    return std::chrono::duration_cast<std::chrono::milliseconds>(monotonic_ - start_);
}

std::vector<std::chrono::milliseconds> ManualClock::waits() const {
    std::lock_guard lock(mutex_);
    std::vector<std::chrono::milliseconds> out;
    for (const auto deadline : waits_)
        out.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - start_));
    return out;
}

std::size_t ManualClock::sleepers() const {
    std::lock_guard lock(mutex_);
    return sleepers_;
}

bool ManualClock::wait_for_sleepers(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return moved_.wait_for(lock, timeout, [&] { return sleepers_ >= n; });
}

void ManualClock::release_sleepers() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    moved_.notify_all();
}

void ManualClock::set_wall(WallTime time) {
    std::lock_guard lock(mutex_);
    wall_ = time;
}

void SimWindow::report(const char* op, const Json& detail) const {
    if (!output_) return;
    OrderedJson line{{"ev", "window"}, {"window", options_.label}, {"op", op}};
    if (!detail.is_null()) line["value"] = OrderedJson::parse(dump(detail));
    output_->line(dump(line));
}

void SimWindow::eval(std::string script) {
    if (output_)
        output_->line(dump(OrderedJson{{"ev", "eval"}, {"window", options_.label}, {"script", script}}));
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

void SimWindow::navigate(std::string url) {
    report("navigate", url);
}

void SimWindow::set_physical_size(shell::PhysicalSize size) {
    {
        std::lock_guard lock(geometry_mutex_);
        size_ = size;
    }
    report("size", Json::array({size.width, size.height}));
}

void SimWindow::set_physical_position(shell::PhysicalPosition position) {
    {
        std::lock_guard lock(geometry_mutex_);
        position_ = position;
    }
    report("position", Json::array({position.x, position.y}));
}

std::optional<shell::PhysicalRect> SimWindow::outer_rect() const {
    std::lock_guard lock(geometry_mutex_);
    if (!position_ || !size_) return std::nullopt;
    return shell::PhysicalRect{*position_, *size_};
}

double SimWindow::scale_factor() const {
    const auto monitor = current_monitor();
    return monitor ? monitor->scale : 1.0;
}

std::optional<shell::MonitorArea> SimWindow::current_monitor() const {
    return backend_ ? backend_->primary_monitor() : std::nullopt;
}

void SimWindow::show_without_focus() {
    visible_ = true;
    report("show_no_focus");
}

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

bool SimWindow::request_navigation(const std::string& url) const {
    return !options_.on_navigation || options_.on_navigation(url);
}

void SimWindow::request_new_window(const std::string& url) const {
    if (options_.on_new_window) options_.on_new_window(url);
}

void SimWindow::finish_load(const std::string& url) const {
    if (options_.on_page_load) options_.on_page_load(url);
}

std::expected<std::shared_ptr<shell::Window>, std::string> SimWindowBackend::create(
    const shell::WindowOptions& options) {
    std::function<void(const shell::WindowOptions&)> observer;
    {
        std::lock_guard lock(mutex_);
        observer = on_create_;
    }
    if (observer) observer(options);
    {
        std::lock_guard lock(mutex_);
        if (!failure_.empty()) return std::unexpected(failure_);
    }
    auto window = std::make_shared<SimWindow>(options, output_, this);
    if (output_) {
        OrderedJson value{{"url", options.url},
                          {"local", options.local},
                          {"title", options.title},
                          {"visible", options.visible},
                          {"dark_theme", options.dark_theme}};
        if (options.inner_size) value["inner_size"] = {options.inner_size->width, options.inner_size->height};
        if (options.min_inner_size)
            value["min_inner_size"] = {options.min_inner_size->width, options.min_inner_size->height};
        if (const auto& c = options.background) value["background"] = {c->r, c->g, c->b, c->a};
        if (const auto& p = options.position) value["position"] = {p->x, p->y};
        // Only what differs from an ordinary window.
        OrderedJson flags = OrderedJson::array();
        for (const auto& [set, name] : {std::pair{!options.resizable, "fixed_size"},
                                        {!options.decorations, "no_decorations"},
                                        {options.transparent, "transparent"},
                                        {options.always_on_top, "always_on_top"},
                                        {options.skip_taskbar, "skip_taskbar"},
                                        {!options.focusable, "no_focus"},
                                        {options.utility, "utility"}})
            if (set) flags.push_back(name);
        if (!flags.empty()) value["flags"] = std::move(flags);
        output_->line(dump(
            OrderedJson{{"ev", "window"}, {"window", options.label}, {"op", "create"}, {"value", value}}));
    }
    return window;
}

void SimWindowBackend::fail_with(std::string error) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(error);
}

void SimWindowBackend::on_create(std::function<void(const shell::WindowOptions&)> observer) {
    std::lock_guard lock(mutex_);
    on_create_ = std::move(observer);
}

void SimWindowBackend::set_monitor(std::optional<shell::MonitorArea> monitor) {
    std::lock_guard lock(mutex_);
    monitor_ = monitor;
}

std::optional<shell::MonitorArea> SimWindowBackend::primary_monitor() const {
    std::lock_guard lock(mutex_);
    return monitor_;
}

}  // namespace zm::sim
