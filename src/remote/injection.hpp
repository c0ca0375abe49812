#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input.hpp"
#include "platform/key_state.hpp"
#include "platform/keyboard_layout.hpp"
#include "platform/pointer.hpp"
#include "remote/injected_keys.hpp"

namespace zm {
class App;
}

namespace zm::remote {

// Turns PC Remote's requests into batches of input records. `virtual_device` is true in the
// "virtual" input mode: every record then carries VIRTUAL_DEVICE_TAG, and typing goes through
// the keyboard layout where it can. Holds no state of its own: the held keys live in
// InjectedKeys, which every batch passes.
class Injector {
public:
    struct Desktop {
        platform::InputSink& sink;
        const platform::KeyboardLayout& layout;
        const platform::Pointer& pointer;
        InjectedKeys& keys;
        // Runs the sending of each injected pointer event, so that the application can bracket it
        // for the local-activity record; when empty, the event is just sent.
        std::function<void(const std::function<void()>& send)> around_pointer_event;
    };
    explicit Injector(Desktop desktop) : desktop_(std::move(desktop)) {}

    platform::KeyboardInput keyboard_input_for_vk(std::uint16_t code, bool down, std::uint64_t extra) const;

    // One batch; true when the desktop inserted all of it. An empty batch is true at once.
    bool send_inputs(std::span<const platform::InputRecord> batch);

    void send_mouse_button(std::string_view button, bool down, bool virtual_device);
    void send_wheel(std::int32_t dx, std::int32_t dy, bool virtual_device);
    // Downs in list order, ups in reverse order, unknown names skipped, one batch. False only
    // when the chord guard refused the batch, so that none of its keys went down.
    bool send_key_list(std::span<const std::string> names, bool down, bool virtual_device);
    void send_key_by_name(std::string_view name, bool down, bool virtual_device);
    bool send_key_combo(std::span<const std::string> names, bool virtual_device);
    bool send_key_with_modifiers(std::string_view key, std::span<const std::string> modifiers,
                                 bool virtual_device);
    void send_backspaces(std::uint32_t count, bool virtual_device);
    void type_text(std::string_view text, bool virtual_device);
    // Moves the pointer by (dx, dy) pixels: relative in virtual mode, else as an absolute
    // position over the virtual desktop (relative when that cannot be worked out).
    void send_pointer_move(std::int32_t dx, std::int32_t dy, bool virtual_device);

private:
    void send_pointer_event(const platform::MouseInput& event);

    Desktop desktop_;
};

// The injector on the application's desktop, bracketing each injected pointer event for the
// local-activity record.
Injector injector_for(App& app);

// Ctrl, Alt and Backspace held down together (either side's Ctrl and Alt).
bool is_kill_chord_down(const platform::KeyState& keys);
bool is_kill_chord_down(App& app);

}  // namespace zm::remote
