#include <gtest/gtest.h>

#include "remote/injection.hpp"
#include "remote/key_names.hpp"
#include "sim/sim_platform.hpp"

namespace zm::remote {
namespace {

using namespace platform;
using Batch = std::vector<InputRecord>;
using Names = std::vector<std::string>;

constexpr std::uint64_t TAG = VIRTUAL_DEVICE_TAG;

class Injection : public testing::Test {
protected:
    // A key event as the US layout of the simulated desktop gives it.
    KeyboardInput key(std::uint16_t vk, bool down, std::uint64_t extra = 0) const {
        std::uint32_t flags = down ? 0 : KEYEVENTF_KEYUP;
        if (is_extended_virtual_key(vk)) flags |= KEYEVENTF_EXTENDEDKEY;
        return {vk, layout.scan_code(vk), flags, extra};
    }
    static KeyboardInput unit(char16_t u, bool down, std::uint64_t extra = 0) {
        return {0, static_cast<std::uint16_t>(u),
                down ? KEYEVENTF_UNICODE : KEYEVENTF_UNICODE | KEYEVENTF_KEYUP, extra};
    }
    Batch tap(std::uint16_t vk, std::uint64_t extra = 0) const {
        return {key(vk, true, extra), key(vk, false, extra)};
    }
    static Batch unit_tap(char16_t u, std::uint64_t extra = 0) {
        return {unit(u, true, extra), unit(u, false, extra)};
    }

    std::vector<Batch> sent() const { return sink.batches(); }

    sim::SimPointer pointer;
    sim::SimInputSink sink{nullptr, pointer};
    sim::SimKeyboardLayout layout;
    InjectedKeys keys;
    // Pointer events the desktop received inside the bracket.
    std::size_t pointer_events = 0;
    Injector injector{{sink, layout, pointer, keys, [this](const std::function<void()>& send) {
                           const std::size_t before = sink.batches().size();
                           send();
                           pointer_events += sink.batches().size() - before;
                       }}};
};

Batch join(std::initializer_list<Batch> parts) {
    Batch out;
    for (const Batch& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST_F(Injection, ComboPressesInOrderAndReleasesInReverseInOneBatch) {
    EXPECT_TRUE(injector.send_key_combo(Names{"ctrl", "shift", "escape"}, false));
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0], (Batch{key(0x11, true), key(0x10, true), key(0x1B, true), key(0x1B, false),
                                key(0x10, false), key(0x11, false)}));
    // The scan code and the extended flag come with every key event.
    EXPECT_EQ(std::get<KeyboardInput>(sent()[0][0]).scan, 0x1D);
}

TEST_F(Injection, CombosThatCannotBeSentInjectNothing) {
    const Names cases[] = {
        {},
        {"ctrl", "nokey"},
        {"ctrl", "alt", "delete"},     // refused by name
        {"rctrl", "ralt", "f1"},       // refused by key code: the names pass the name rule
        {"ctrl", "alt", "f12"},        // the last terminal switch
        {"lctrl", "altright", "del"},  // Ctrl+Alt+Delete spelt past the name rule
    };
    for (const Names& names : cases) EXPECT_FALSE(injector.send_key_combo(names, false)) << names.size();
    EXPECT_TRUE(sent().empty());
}

TEST_F(Injection, ChordsAreRefusedAcrossBatchesWhileTheKeysStayHeld) {
    injector.send_key_list(Names{"ctrl", "alt"}, true, false);
    injector.send_key_by_name("f2", true, false);
    injector.send_key_by_name("backspace", true, false);
    EXPECT_FALSE(injector.send_key_with_modifiers("decimal", Names{}, false));
    EXPECT_EQ(sent().size(), 1u);
    EXPECT_EQ(keys.held(), (std::set<std::uint16_t>{0x11, 0x12}));

    injector.send_key_list(Names{"ctrl", "alt"}, false, false);
    EXPECT_EQ(sent()[1], (Batch{key(0x12, false), key(0x11, false)}));
    EXPECT_TRUE(injector.send_key_combo(Names{"alt", "f4"}, false));
    EXPECT_TRUE(injector.send_key_combo(Names{"ctrl", "f5"}, false));
    EXPECT_EQ(sent().size(), 4u);
    EXPECT_TRUE(keys.held().empty());
}

TEST_F(Injection, FunctionKeysBeyondF12AreNoTerminalSwitch) {
    for (const char* f : {"f13", "f24"}) {
        EXPECT_TRUE(injector.send_key_combo(Names{"ctrl", "alt", f}, false)) << f;
        injector.send_key_list(Names{"ctrl", "alt"}, true, false);
        injector.send_key_by_name(f, true, false);
        EXPECT_EQ(keys.held().size(), 3u) << f;
        injector.send_key_list(Names{"ctrl", "alt", f}, false, false);
    }
    EXPECT_EQ(sent().size(), 8u);
}

TEST_F(Injection, OnlyInsertedKeysCountAsHeld) {
    sink.accept_at_most(1);
    injector.send_key_list(Names{"ctrl", "alt"}, true, false);
    sink.accept_at_most(std::nullopt);
    EXPECT_EQ(keys.held(), (std::set<std::uint16_t>{0x11}));
    injector.send_key_by_name("delete", true, false);
    EXPECT_EQ(sent().size(), 2u);
}

TEST_F(Injection, SendInputsReportsAPartialInsertion) {
    sink.accept_at_most(1);
    EXPECT_FALSE(injector.send_key_combo(Names{"ctrl", "c"}, false));
    EXPECT_TRUE(injector.send_inputs(Batch{}));
    EXPECT_EQ(sent().size(), 1u);
}

TEST_F(Injection, KeyWithModifiers) {
    EXPECT_TRUE(injector.send_key_with_modifiers("C", Names{"ctrl", "ctrl", "control"}, false));
    EXPECT_TRUE(injector.send_key_with_modifiers("enter", Names{"bogus"}, true));
    EXPECT_TRUE(injector.send_key_with_modifiers("shift", Names{"shift"}, false));
    EXPECT_FALSE(injector.send_key_with_modifiers("nokey", Names{"ctrl"}, false));
    EXPECT_FALSE(injector.send_key_with_modifiers("delete", Names{"ctrl", "alt"}, false));
    EXPECT_EQ(sent(), (std::vector<Batch>{
                          {key(0x11, true), key(0x43, true), key(0x43, false), key(0x11, false)},
                          tap(0x0D, TAG),
                          tap(0x10),
                      }));
}

TEST_F(Injection, TypingInNativeModeSendsUnicodeUnitsAndEnterForLineBreaks) {
    injector.type_text("a\r\nb", false);
    injector.type_text("\U0001F600", false);
    injector.type_text("", false);
    EXPECT_EQ(sent(), (std::vector<Batch>{
                          join({unit_tap(u'a'), tap(0x0D), tap(0x0D), unit_tap(u'b')}),
                          {unit(0xD83D, true), unit(0xD83D, false), unit(0xDE00, true), unit(0xDE00, false)},
                      }));
}

TEST_F(Injection, TypingInVirtualModeUsesTheLayoutAndTheTag) {
    injector.type_text("A!\u00e9\U0001F600", true);
    const KeyboardInput shift_down = key(0x10, true, TAG), shift_up = key(0x10, false, TAG);
    EXPECT_EQ(sent(), (std::vector<Batch>{join({
                          {shift_down, key(0x41, true, TAG), key(0x41, false, TAG), shift_up},
                          {shift_down, key(0x31, true, TAG), key(0x31, false, TAG), shift_up},
                          unit_tap(u'\u00e9', TAG),  // no key of the layout types it
                          {unit(0xD83D, true, TAG), unit(0xD83D, false, TAG), unit(0xDE00, true, TAG),
                           unit(0xDE00, false, TAG)},
                      })}));
}

TEST_F(Injection, SingleKeysWheelAndBackspaces) {
    injector.send_key_by_name(" VolUp ", true, true);
    injector.send_key_by_name("rshift", false, false);
    injector.send_key_by_name("nokey", true, false);
    injector.send_wheel(0, 0, false);
    injector.send_wheel(0, -120, false);
    injector.send_wheel(30, 240, true);
    injector.send_backspaces(0, false);
    injector.send_backspaces(2, false);
    EXPECT_EQ(
        sent(),
        (std::vector<Batch>{
            {KeyboardInput{0xAF, 0, KEYEVENTF_EXTENDEDKEY, TAG}},
            {KeyboardInput{0xA1, 0x36, KEYEVENTF_KEYUP, 0}},
            {MouseInput{0, 0, -120, MOUSEEVENTF_WHEEL, 0}},
            {MouseInput{0, 0, 240, MOUSEEVENTF_WHEEL, TAG}, MouseInput{0, 0, 30, MOUSEEVENTF_HWHEEL, TAG}},
            join({tap(0x08), tap(0x08)}),
        }));
    EXPECT_EQ(pointer_events, 0u);
}

TEST_F(Injection, MouseButtonsAreSentAloneAndReported) {
    injector.send_mouse_button("right", true, true);
    injector.send_mouse_button("left", false, false);
    injector.send_mouse_button("back", true, false);
    EXPECT_EQ(sent(), (std::vector<Batch>{{MouseInput{0, 0, 0, MOUSEEVENTF_RIGHTDOWN, TAG}},
                                          {MouseInput{0, 0, 0, MOUSEEVENTF_LEFTUP, 0}}}));
    EXPECT_EQ(pointer_events, 2u);
}

TEST_F(Injection, PointerMoves) {
    constexpr std::uint32_t ABSOLUTE = MOUSEEVENTF_MOVE | MOUSEEVENTF_VIRTUALDESK | MOUSEEVENTF_ABSOLUTE;
    pointer.set_virtual_desktop({-1920, 0, 3840, 1080});
    pointer.set_position(Point{100, 500});
    injector.send_pointer_move(10, 0, false);
    EXPECT_EQ(pointer.position(), (Point{110, 500}));
    // Past the edge of the desktop the position stops at its last pixel.
    injector.send_pointer_move(5000, -5000, false);
    injector.send_pointer_move(0, 0, false);
    injector.send_pointer_move(-3, 4, true);
    pointer.set_position(std::nullopt);
    injector.send_pointer_move(7, 0, false);
    pointer.set_position(Point{0, 0});
    pointer.set_virtual_desktop({0, 0, 1, 1080});
    injector.send_pointer_move(0, 7, false);
    EXPECT_EQ(sent(), (std::vector<Batch>{
                          {MouseInput{34654, 30368, 0, ABSOLUTE, 0}},
                          {MouseInput{65535, 0, 0, ABSOLUTE, 0}},
                          {MouseInput{-3, 4, 0, MOUSEEVENTF_MOVE, TAG}},
                          {MouseInput{7, 0, 0, MOUSEEVENTF_MOVE, 0}},
                          {MouseInput{0, 7, 0, MOUSEEVENTF_MOVE, 0}},
                      }));
    EXPECT_EQ(pointer_events, 5u);
}

TEST(KillChord, NeedsCtrlAltAndBackspaceFromEitherSide) {
    sim::SimKeyState keys;
    const std::pair<std::set<std::uint16_t>, bool> cases[] = {
        {{0x11, 0x12, 0x08}, true},
        {{0xA3, 0xA4, 0x08}, true},
        {{0x11, 0x12}, false},
        {{0x11, 0x08, 0x2E}, false},
        {{}, false},
    };
    for (const auto& [held, down] : cases) {
        keys.set_held(held);
        EXPECT_EQ(is_kill_chord_down(keys), down) << held.size();
    }
}

}  // namespace
}  // namespace zm::remote
