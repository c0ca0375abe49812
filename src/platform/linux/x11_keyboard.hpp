#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "platform/key_state.hpp"
#include "platform/keyboard_layout.hpp"
#include "platform/linux/x11_connection.hpp"
#include "platform/linux/x11_keymap.hpp"

namespace zm::platform::linux_x11 {

// The keyboard as the X server has it: which keys are down (injected ones included, as the
// kill chord needs) and which keys type what. It reads them on a connection of its own: the kill
// chord is polled while long batches of input are injected, and must not wait for them.
class X11Keyboard final : public KeyState, public KeyboardLayout {
public:
    explicit X11Keyboard(std::unique_ptr<X11Connection> connection) : x_(std::move(connection)) {}
    bool is_down(std::uint16_t virtual_key) const override;
    // The kernel's key number, which is the set-1 scan code for the main keys.
    std::uint16_t scan_code(std::uint16_t virtual_key) const override;
    std::uint16_t key_for_unit(char16_t unit) const override;

private:
    // Within the connection's lock.
    const Keymap& keymap(Display* display) const;

    std::unique_ptr<X11Connection> x_;
    // The key state is polled many times a second; the keymap behind it changes rarely.
    mutable std::optional<Keymap> keymap_;
    mutable std::chrono::steady_clock::time_point read_at_;
};

}  // namespace zm::platform::linux_x11
