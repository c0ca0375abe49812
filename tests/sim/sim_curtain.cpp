#include "sim/sim_curtain.hpp"

#include <thread>

#include "base/json.hpp"

namespace zm::sim {

class SimCurtainWindows::Window final : public platform::CurtainWindow {
public:
    Window(SimCurtainWindows& owner, platform::CurtainLook look, bool excludable)
        : owner_(owner), look_(std::move(look)), excludable_(excludable) {}
    ~Window() override { owner_.destroyed(look_); }
    bool exclude_from_capture() override { return excludable_; }
    void show() override { owner_.note(look_, "shown", 0); }
    void pump() override {}

private:
    SimCurtainWindows& owner_;
    platform::CurtainLook look_;
    bool excludable_;
};

std::expected<std::unique_ptr<platform::CurtainWindow>, std::string> SimCurtainWindows::create(
    const platform::CurtainLook& look) {
    std::chrono::milliseconds delay;
    {
        std::lock_guard lock(mutex_);
        delay = delay_;
    }
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    bool excludable = false;
    {
        std::lock_guard lock(mutex_);
        if (error_) return std::unexpected(*error_);
        excludable = excludable_;
    }
    note(look, "created", 1);
    return std::make_unique<Window>(*this, look, excludable);
}

void SimCurtainWindows::note(const platform::CurtainLook& look, std::string action, int alive_change) {
    {
        std::lock_guard lock(mutex_);
        events_.push_back(action);
        alive_ += alive_change;
        last_look_ = look;
    }
    if (output_)
        output_->line(
            dump(OrderedJson{{"ev", "curtain_window"},
                             {"action", action},
                             {"rect", {look.area.left, look.area.top, look.area.width, look.area.height}}}));
}

void SimCurtainWindows::destroyed(const platform::CurtainLook& look) {
    std::function<void()> observer;
    {
        std::lock_guard lock(mutex_);
        observer = on_destroy_;
    }
    if (observer) observer();
    note(look, "destroyed", -1);
}

void SimCurtainWindows::on_destroy(std::function<void()> observer) {
    std::lock_guard lock(mutex_);
    on_destroy_ = std::move(observer);
}

void SimCurtainWindows::set_excludable(bool excludable) {
    std::lock_guard lock(mutex_);
    excludable_ = excludable;
}

void SimCurtainWindows::fail_with(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    error_ = std::move(error);
}

void SimCurtainWindows::set_create_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    delay_ = delay;
}

std::vector<std::string> SimCurtainWindows::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

int SimCurtainWindows::alive() const {
    std::lock_guard lock(mutex_);
    return alive_;
}

std::optional<platform::CurtainLook> SimCurtainWindows::last_look() const {
    std::lock_guard lock(mutex_);
    return last_look_;
}

}  // namespace zm::sim
