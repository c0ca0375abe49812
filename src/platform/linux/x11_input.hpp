#pragma once

#include <X11/Xlib.h>

#include <bitset>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/input.hpp"
#include "platform/linux/x11_connection.hpp"
#include "platform/linux/x11_keymap.hpp"

namespace zm::platform::linux_x11 {

// The most wheel clicks one batch turns. A real wheel reports a few notches at a time; an amount
// far beyond that would hold the connection, and every other client's input, for minutes.
inline constexpr std::int32_t MAX_WHEEL_CLICKS = 300;

// Injects input records through XTest. A key whose symbol the keyboard lacks (a character
// outside the layout, F13 and up on many keymaps) is typed on a spare keycode lent to that
// symbol for the moment and given back a little later, once clients have had time to read the
// key under the borrowed meaning. Each key-down record is one press: the server's auto-repeat is
// kept off an injected key, so a key whose release never comes (a viewer that went away) does not
// type on, while a held key stays held.
class X11Input final : public InputSink {
public:
    explicit X11Input(X11Connection& connection);
    ~X11Input() override;
    std::size_t send_input(std::span<const InputRecord> batch) override;

private:
    struct Lent {
        KeyCode code;
        KeySym keysym = NoSymbol;  // NoSymbol: given back, free to lend again
        int held = 0;              // presses not yet released
        std::uint64_t batch = 0;   // the last batch that typed it
    };
    class Batch;
    class MaskRequests;

    std::optional<KeyCode> lend(Display* display, const Keymap& keymap, KeySym keysym);
    void note_press(KeyCode code, bool down);
    void press_once(Display* display, KeyCode code);
    bool repeats_locally(Display* display, KeyCode code);
    void restore_repeat(Display* display, KeyCode code);
    void give_back_later();
    void give_back_idle_keys();

    X11Connection& x_;
    std::mutex mutex_;  // taken inside the connection's, never around it
    std::condition_variable wake_;
    std::vector<Lent> lent_;
    bool pool_read_ = false;
    int per_code_ = 2;
    std::uint64_t batches_ = 0;
    std::int32_t wheel_rest_ = 0;
    std::int32_t hwheel_rest_ = 0;
    std::bitset<256> held_;        // keycodes this sink pressed and has not released
    std::optional<bool> xinput2_;  // whether the server speaks XInput 2, once asked
    bool failed_ = false;          // a request of this batch's own failed (synced so far)
    // Keys held with their repeat bit kept cleared (slow keys on): each keyboard's bit as it was.
    std::map<KeyCode, std::vector<std::pair<unsigned short, bool>>> kept_;
    std::optional<std::chrono::steady_clock::time_point> give_back_at_;
    bool stopping_ = false;
    std::thread giver_;
};

}  // namespace zm::platform::linux_x11
