#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/curtain_window.hpp"
#include "sim/output.hpp"

namespace zm::sim {

// Curtain windows that only report what happens to them: {"ev":"curtain_window","action":
// "created"|"shown"|"destroyed","rect":[l,t,w,h]}.
class SimCurtainWindows final : public platform::CurtainWindows {
public:
    explicit SimCurtainWindows(Output* output) : output_(output) {}
    std::expected<std::unique_ptr<platform::CurtainWindow>, std::string> create(
        const platform::CurtainLook& look) override;

    // Whether windows can be kept out of captures (true at start).
    void set_excludable(bool excludable);
    // The next windows fail to be created with this text (nullopt: they are created).
    void fail_with(std::optional<std::string> error);
    // Each creation takes this long first.
    void set_create_delay(std::chrono::milliseconds delay);
    // Runs, on the curtain's own thread, as each window is destroyed.
    void on_destroy(std::function<void()> observer);

    // "created", "shown" and "destroyed", in order.
    std::vector<std::string> events() const;
    // Windows created and not yet destroyed, and the look of the last one.
    int alive() const;
    std::optional<platform::CurtainLook> last_look() const;

private:
    class Window;
    void note(const platform::CurtainLook& look, std::string action, int alive_change);
    void destroyed(const platform::CurtainLook& look);

    Output* output_;
    mutable std::mutex mutex_;
    bool excludable_ = true;
    std::optional<std::string> error_;
    std::chrono::milliseconds delay_{0};
    std::function<void()> on_destroy_;
    std::vector<std::string> events_;
    int alive_ = 0;
    std::optional<platform::CurtainLook> last_look_;
};

}  // namespace zm::sim
