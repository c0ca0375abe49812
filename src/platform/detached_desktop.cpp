#include "platform/detached_desktop.hpp"

namespace zm::platform {
namespace {

class DetachedInput final : public InputSink {
  public:
    std::size_t send_input(std::span<const InputRecord>) override { return 0; }
};

class DetachedKeyboardLayout final : public KeyboardLayout {
  public:
    std::uint16_t scan_code(std::uint16_t) const override { return 0; }
    std::uint16_t key_for_unit(char16_t) const override { return NO_KEY; }
};

class DetachedKeys final : public KeyState {
  public:
    bool is_down(std::uint16_t) const override { return false; }
};

class DetachedPointer final : public Pointer {
  public:
    std::optional<Point> position() const override { return std::nullopt; }
    DesktopRect virtual_desktop() const override { return {}; }
};

class DetachedPower final : public Power {
  public:
    bool cancel_shutdown() override { return false; }
    bool schedule_shutdown(std::uint64_t, const std::string&) override { return false; }
    // Unknown: as if the machine had just started, so no earlier timer counts as still pending.
    std::chrono::milliseconds uptime() const override { return std::chrono::milliseconds(0); }
};

template <class T>
T& one() {
    static T service;
    return service;
}

}  // namespace

InputSink& detached_input() {
    return one<DetachedInput>();
}
KeyboardLayout& detached_keyboard_layout() {
    return one<DetachedKeyboardLayout>();
}
KeyState& detached_keys() {
    return one<DetachedKeys>();
}
Pointer& detached_pointer() {
    return one<DetachedPointer>();
}
Power& detached_power() {
    return one<DetachedPower>();
}

}  // namespace zm::platform
