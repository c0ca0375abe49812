// gtest first: the X headers define names (None, Bool) that gtest uses.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/linux/x11_input.hpp"
#include "platform/linux/x11_keyboard.hpp"
#include "xvfb.hpp"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace zm::platform::linux_x11 {
namespace {

constexpr int SCREEN_W = 1600, SCREEN_H = 900;  // the Xvfb fixture's screen

// The sink on a connection of its own, and a client of the test's own with one window over the
// whole screen that takes every button and key.
class Injection : public X11 {
protected:
    void SetUp() override {
        X11::SetUp();
        if (IsSkipped()) return;
        auto opened = X11Connection::open(server.name().c_str());
        ASSERT_TRUE(opened) << opened.error();
        connection = std::move(*opened);
        input.emplace(*connection);
        client = XOpenDisplay(server.name().c_str());
        ASSERT_TRUE(client);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.event_mask =
            ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask | StructureNotifyMask;
        window = XCreateWindow(client, DefaultRootWindow(client), 0, 0, SCREEN_W, SCREEN_H, 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
        XMapWindow(client, window);
        XEvent mapped;
        XWindowEvent(client, window, StructureNotifyMask, &mapped);
        XSetInputFocus(client, window, RevertToParent, CurrentTime);
        XSync(client, True);
    }
    void TearDown() override {
        input.reset();
        if (client) XCloseDisplay(client);
    }

    std::size_t send(const std::vector<InputRecord>& batch) { return input->send_input(batch); }

    // The events of `type` (0: all) the window has had since the last call; the sink syncs every
    // batch, so all it caused is queued for us once our own round trip is back.
    std::vector<XEvent> taken(int type) {
        XSync(client, False);
        std::vector<XEvent> events;
        while (XPending(client) > 0) {
            XEvent e;
            XNextEvent(client, &e);
            if (type == 0 || e.type == type) events.push_back(e);
        }
        return events;
    }

    std::pair<int, int> pointer() {
        Window root, child;
        int x = 0, y = 0, wx, wy;
        unsigned mask;
        XQueryPointer(client, DefaultRootWindow(client), &root, &child, &x, &y, &wx, &wy, &mask);
        return {x, y};
    }

    std::unique_ptr<X11Connection> connection;
    std::optional<X11Input> input;
    Display* client = nullptr;
    Window window = None;
};

MouseInput wheel(std::uint32_t axis, std::int32_t amount) {
    return MouseInput{0, 0, amount, axis, 0};
}

TEST_F(Injection, OneBatchTurnsTheWheelABoundedNumberOfClicks) {
    struct Case {
        const char* name;
        std::vector<InputRecord> batch;
        std::vector<std::pair<unsigned, int>> clicks;  // button, presses
    };
    const Case cases[] = {
        {"a thousand clicks down", {wheel(MOUSEEVENTF_WHEEL, -120 * 1000)}, {{5, MAX_WHEEL_CLICKS}}},
        {"the largest amount up", {wheel(MOUSEEVENTF_WHEEL, INT32_MAX)}, {{4, MAX_WHEEL_CLICKS}}},
        {"the smallest amount left", {wheel(MOUSEEVENTF_HWHEEL, INT32_MIN)}, {{6, MAX_WHEEL_CLICKS}}},
        // Both axes share the batch's clicks: the second gets what the first left.
        {"two axes",
         {wheel(MOUSEEVENTF_WHEEL, 120 * (MAX_WHEEL_CLICKS - 20)), wheel(MOUSEEVENTF_HWHEEL, 120 * 50)},
         {{4, MAX_WHEEL_CLICKS - 20}, {7, 20}}},
        // Cut clicks leave no remainder behind: the next notch is one click.
        {"one notch after", {wheel(MOUSEEVENTF_WHEEL, 120)}, {{4, 1}}},
        {"several records", {wheel(MOUSEEVENTF_WHEEL, 240), wheel(MOUSEEVENTF_WHEEL, 240)}, {{4, 4}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(send(c.batch), c.batch.size()) << c.name;
        std::map<unsigned, int> presses;
        for (const XEvent& e : taken(ButtonPress)) ++presses[e.xbutton.button];
        EXPECT_EQ(presses, (std::map<unsigned, int>(c.clicks.begin(), c.clicks.end()))) << c.name;
    }
}

TEST_F(Injection, RelativeMovesStopAtTheDesktopEdges) {
    const MouseInput right_up{INT32_MAX, INT32_MIN, 0, MOUSEEVENTF_MOVE, 0};
    const MouseInput left_down{INT32_MIN, INT32_MAX, 0, MOUSEEVENTF_MOVE, 0};
    const MouseInput small{40, -10, 0, MOUSEEVENTF_MOVE, 0};
    struct Case {
        std::vector<InputRecord> batch;
        std::pair<int, int> at;
    };
    const Case cases[] = {
        {{right_up}, {SCREEN_W - 1, 0}},
        {{left_down}, {0, SCREEN_H - 1}},
        {{small}, {140, 90}},
        // Moves after a clamped one start from the edge, not from beyond it.
        {{right_up, MouseInput{-10, 5, 0, MOUSEEVENTF_MOVE, 0}}, {SCREEN_W - 11, 5}},
    };
    for (const Case& c : cases) {
        XWarpPointer(client, None, DefaultRootWindow(client), 0, 0, 0, 0, 100, 100);
        XSync(client, False);
        EXPECT_EQ(send(c.batch), c.batch.size());
        EXPECT_EQ(pointer(), c.at);
    }
}

TEST_F(Injection, KeypadEnterIsItsOwnKeyAndComesUpUnderEitherFlag) {
    const auto key = [](std::uint32_t flags) { return KeyboardInput{0x0D, 0, flags, 0}; };
    // What reached the window: the key and whether it went down.
    const auto keys = [&] {
        std::vector<std::pair<KeySym, bool>> out;
        for (XEvent& e : taken(0))
            if (e.type == KeyPress || e.type == KeyRelease)
                out.emplace_back(XLookupKeysym(&e.xkey, 0), e.type == KeyPress);
        return out;
    };
    send({key(KEYEVENTF_EXTENDEDKEY), key(KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP), key(0),
          key(KEYEVENTF_KEYUP)});
    EXPECT_EQ(keys(), (std::vector<std::pair<KeySym, bool>>{
                          {XK_KP_Enter, true}, {XK_KP_Enter, false}, {XK_Return, true}, {XK_Return, false}}));
    // A key held from the keypad is let go by a release that names only the code, as the
    // release of a viewer's held keys does; and the other way round.
    send({key(KEYEVENTF_EXTENDEDKEY)});
    send({key(KEYEVENTF_KEYUP)});
    send({key(0)});
    send({key(KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP)});
    EXPECT_EQ(keys(), (std::vector<std::pair<KeySym, bool>>{
                          {XK_KP_Enter, true}, {XK_KP_Enter, false}, {XK_Return, true}, {XK_Return, false}}));
}

// The kill chord is polled while other input is injected; a long batch (characters the keymap
// lacks, more than there are spare keys to lend) must not hold the key state up.
// A client reads a key's symbol only when it gets to the event: one that a busy machine holds
// up for a second must still find the character typed on a lent keycode.
TEST_F(Injection, AClientThatReadsLateStillFindsTheCharacterOfALentKey) {
    const std::uint16_t u_umlaut = 0x00FC;  // no key of the test server's keymap has it
    ASSERT_EQ(send({KeyboardInput{0, u_umlaut, KEYEVENTF_UNICODE, 0},
                    KeyboardInput{0, u_umlaut, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP, 0}}),
              2u);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::vector<KeySym> read;
    for (XEvent& e : taken(0)) {
        if (e.type == MappingNotify) XRefreshKeyboardMapping(&e.xmapping);
        if (e.type == KeyPress) read.push_back(XLookupKeysym(&e.xkey, 0));
    }
    EXPECT_EQ(read, std::vector<KeySym>{XK_udiaeresis});
}

TEST_F(Injection, TheKeyStateIsReadWhileALongBatchIsInjected) {
    auto keys = X11Connection::open(server.name().c_str());
    ASSERT_TRUE(keys) << keys.error();
    X11Keyboard keyboard(std::move(*keys));
    std::vector<InputRecord> typing;
    // Once the spare keys are all lent, each new character waits for clients to read the last.
    for (std::uint16_t unit = 0x4E00; unit < 0x4E00 + 60; ++unit) {
        typing.push_back(KeyboardInput{0, unit, KEYEVENTF_UNICODE, 0});
        typing.push_back(KeyboardInput{0, unit, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP, 0});
    }
    std::atomic<bool> typed{false};
    std::thread typist([&] {
        send(typing);
        typed = true;
    });
    // The first character typed into the window tells that the batch has begun.
    XEvent typed_first;
    do XNextEvent(client, &typed_first);
    while (typed_first.type != KeyPress);
    for (KeySym held : {XK_Control_L, XK_Alt_L, XK_BackSpace})
        XTestFakeKeyEvent(client, XKeysymToKeycode(client, held), True, CurrentTime);
    XSync(client, False);
    bool seen = false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!seen && std::chrono::steady_clock::now() < give_up)
        seen = keyboard.is_down(0x11) && keyboard.is_down(0x12) && keyboard.is_down(0x08);
    const bool typing_went_on = !typed;
    for (KeySym held : {XK_BackSpace, XK_Alt_L, XK_Control_L})
        XTestFakeKeyEvent(client, XKeysymToKeycode(client, held), False, CurrentTime);
    XSync(client, False);
    typist.join();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(typing_went_on) << "the chord was read only once the typing had ended";
}

}  // namespace
}  // namespace zm::platform::linux_x11
