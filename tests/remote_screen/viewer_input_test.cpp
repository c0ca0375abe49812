#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "base/utf8.hpp"
#include "remote/commands.hpp"
#include "remote/remote_fixture.hpp"
#include "remote_screen/commands.hpp"
#include "remote_screen/key_codes.hpp"
#include "remote_screen/screen_capture_state.hpp"
#include "remote_screen/screen_input.hpp"
#include "remote_screen/support/support_state.hpp"

namespace zm::remote_screen {
namespace {

using platform::InputRecord;
using platform::KeyboardInput;
using platform::MouseInput;
using remote::testing::RemoteFixture;

constexpr std::uint32_t ABS = 0xC001;  // move, virtual desktop, absolute

TEST(KeyCodes, BrowserCodesMapToVirtualKeys) {
    struct Case {
        const char* code;
        std::optional<ChordKey> key;
    };
    const Case cases[] = {
        {"KeyA", ChordKey{0x41, false}},
        {"KeyZ", ChordKey{0x5A, false}},
        {"Keya", std::nullopt},
        {"KeyAB", std::nullopt},
        {"Digit0", ChordKey{0x30, false}},
        {"Digit10", std::nullopt},
        {"F1", ChordKey{0x70, false}},
        {"F01", ChordKey{0x70, false}},
        {"F+1", ChordKey{0x70, false}},
        {"F12", ChordKey{0x7B, false}},
        {"F13", std::nullopt},
        {"F0", std::nullopt},
        {"F", std::nullopt},
        {"F65537", std::nullopt},
        {"F+", std::nullopt},
        {"Numpad7", ChordKey{0x67, false}},
        {"NumpadEnter", ChordKey{0x0D, true}},
        {"Enter", ChordKey{0x0D, false}},
        {"NumpadDivide", ChordKey{0x6F, true}},
        {"NumpadDecimal", ChordKey{0x6E, false}},
        {"NumpadEqual", std::nullopt},
        {"Numpad", std::nullopt},
        {"ShiftLeft", ChordKey{0xA0, false}},
        {"ShiftRight", ChordKey{0xA1, true}},
        {"ControlRight", ChordKey{0xA3, true}},
        {"AltLeft", ChordKey{0xA4, false}},
        {"MetaLeft", ChordKey{0x5B, true}},
        {"ArrowUp", ChordKey{0x26, true}},
        {"Delete", ChordKey{0x2E, true}},
        {"IntlBackslash", ChordKey{0xE2, false}},
        {"Backquote", ChordKey{0xC0, false}},
        {"ContextMenu", ChordKey{0x5D, true}},
        {"escape", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(key_code_to_vk(c.code), c.key) << c.code;
}

TEST(KeyCodes, OnlyCtrlAltWithDeleteBackspaceOrNumpadDecimalIsTheDeleteChord) {
    EXPECT_TRUE(is_delete_key_code("Delete", true, true));
    EXPECT_TRUE(is_delete_key_code("NumpadDecimal", true, true));
    EXPECT_TRUE(is_delete_key_code("Backspace", true, true));
    EXPECT_FALSE(is_delete_key_code("Backspace", true, false));
    EXPECT_FALSE(is_delete_key_code("Backspace", false, true));
    EXPECT_FALSE(is_delete_key_code("Period", true, true));
}

TEST(KeyCodes, ShortcutTable) {
    auto keys = [](std::string_view action) {
        const auto chord = shortcut_chord(action);
        return chord ? std::vector<ChordKey>(chord->begin(), chord->end()) : std::vector<ChordKey>{};
    };
    EXPECT_EQ(keys("win"), (std::vector<ChordKey>{{0x5B, true}}));
    EXPECT_EQ(keys("alt_tab"), (std::vector<ChordKey>{{0xA4, false}, {0x09, false}}));
    EXPECT_EQ(keys("task_mgr"), (std::vector<ChordKey>{{0xA2, false}, {0xA0, false}, {0x1B, false}}));
    EXPECT_EQ(keys("esc"), (std::vector<ChordKey>{{0x1B, false}}));
    EXPECT_EQ(keys("print_screen"), (std::vector<ChordKey>{{0x2C, true}}));
    EXPECT_EQ(shortcut_chord("ctrl_alt_del").error(),
              "Windows blocks Ctrl+Alt+Del (Secure Attention Sequence) from remote input. Use Task Mgr "
              "(Ctrl+Shift+Esc) or Lock instead.");
    EXPECT_EQ(shortcut_chord("Win").error(), "unknown_shortcut");
}

TEST(PointMapping, FractionsOfAMonitorBecomeDesktopAndAbsolutePoints) {
    const platform::DesktopRect hd{0, 0, 1920, 1080};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double fx, fy;
        platform::DesktopRect monitor, desk;
        MappedPoint expected;
    };
    const Case cases[] = {
        {0.5, 0.5, hd, hd, {960, 540, 32785, 32798}},
        {1, 1, hd, hd, {1919, 1079, 65535, 65535}},
        {-3, 2, hd, hd, {0, 1079, 0, 65535}},
        {0, 0, hd, hd, {0, 0, 0, 0}},
        {nan, nan, hd, hd, {0, 0, 0, 0}},
        // The second monitor of two, side by side.
        {0, 0.5, {1920, 0, 1280, 1024}, {0, 0, 3200, 1080}, {1920, 512, 39333, 31097}},
        // A monitor of width 1 or 0 maps every point to its left edge.
        {0.7, 0.7, {100, 50, 1, 0}, hd, {100, 50, 3415, 3037}},
        // A desktop narrower than 3 pixels divides by 1.
        {1, 1, {0, 0, 2, 2}, {0, 0, 2, 2}, {1, 1, 65535, 65535}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(map_input_point(c.fx, c.fy, c.monitor, c.desk), c.expected) << c.fx << "," << c.fy;
}

TEST(SupportText, NormalisedToLineFeedsWithoutControlsAndCut) {
    EXPECT_EQ(normalize_support_text("a\r\nb\rc"), "a\nb\nc");
    EXPECT_EQ(normalize_support_text(std::string("x\x1b"
                                                 "y\0z\t",
                                                 6)),
              "xyz\t");
    EXPECT_EQ(normalize_support_text("a\xC2\x85"
                                     "b"),
              "ab");  // U+0085 is a C1 control
    const std::string long_text(600, 'q');
    EXPECT_EQ(normalize_support_text(long_text), std::string(500, 'q'));
    EXPECT_EQ(
        utf8::count_scalars(normalize_support_text(std::string(300, 'x') + std::string(300 * 3, '\xE2'))),
        500u);
}

class ViewerInputTest : public RemoteFixture, public ::testing::Test {
protected:
    ViewerInputTest() {
        EXPECT_TRUE(remote::remote_set_enabled(*app, "main", true));
        EXPECT_TRUE(remote::remote_set_screen(*app, "main", true));
        sim.input.clear();
    }
    ~ViewerInputTest() override { stop_screen_sharing(*app); }

    std::expected<void, std::string> send(const Json& packet, std::string window = "main") {
        auto read = read_remote_screen_input(packet);
        if (!read) return std::unexpected("unreadable: " + read.error());
        return remote_screen_input(*app, window, *read);
    }
    std::vector<std::vector<InputRecord>> batches() { return sim.input.batches(); }
    static MouseInput mouse(std::uint32_t flags, std::int32_t dx, std::int32_t dy, std::int32_t data = 0) {
        return MouseInput{dx, dy, data, flags, 0};
    }
    static KeyboardInput key(std::uint16_t vk, std::uint32_t flags) { return KeyboardInput{vk, 0, flags, 0}; }
    std::set<std::uint16_t> held_keys() {
        std::lock_guard lock(app->state<remote_screen::ScreenCaptureState>().viewer.keys_mutex);
        return app->state<remote_screen::ScreenCaptureState>().viewer.held_keys;
    }
};

using Batches = std::vector<std::vector<InputRecord>>;

TEST_F(ViewerInputTest, PointerPacketsInjectAbsoluteEventsUntagged) {
    ASSERT_TRUE(send({{"t", "move"}, {"x", 0.5}, {"y", 0.5}}));
    ASSERT_TRUE(send({{"t", "tap"}, {"x", 1}, {"y", 1}, {"b", 2}}));
    ASSERT_TRUE(send({{"t", "tap"}, {"x", 0}, {"y", 0}, {"b", 0}, {"double", true}}));
    ASSERT_TRUE(send({{"t", "tap"}, {"x", 0}, {"y", 0}, {"b", 3}}));
    EXPECT_EQ(batches(), (Batches{
                             {mouse(ABS, 32785, 32798)},
                             {mouse(ABS | 0x8, 65535, 65535)},
                             {mouse(ABS | 0x10, 65535, 65535)},
                             {mouse(ABS | 0x2, 0, 0)},
                             {mouse(ABS | 0x4, 0, 0)},
                             {mouse(0xC003, 0, 0)},
                             {mouse(0xC005, 0, 0)},
                         }));
    EXPECT_EQ(app->state<remote_screen::ScreenCaptureState>().viewer.held_buttons, 0);
    // The simulated desktop moved its pointer as the desktop would.
    EXPECT_EQ(sim.pointer.position(), (platform::Point{0, 0}));
}

TEST_F(ViewerInputTest, WheelIsNegatedAndClampedToTenClicks) {
    struct Case {
        std::int32_t dx, dy;
        Batches expected;
    };
    const std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
    const Case cases[] = {
        {0, 120, {{mouse(0xC801, 32785, 32798, -120)}}},
        {0, -120, {{mouse(0xC801, 32785, 32798, 120)}}},
        {0, 5000, {{mouse(0xC801, 32785, 32798, -1200)}}},
        {-5000, 0, {{mouse(0xD001, 32785, 32798, -1200)}}},
        {lowest, lowest, {{mouse(0xC801, 32785, 32798, 1200)}, {mouse(0xD001, 32785, 32798, -1200)}}},
        {0, 0, {}},
    };
    for (const Case& c : cases) {
        sim.input.clear();
        ASSERT_TRUE(send({{"t", "wheel"}, {"x", 0.5}, {"y", 0.5}, {"dx", c.dx}, {"dy", c.dy}}));
        EXPECT_EQ(batches(), c.expected) << c.dx << "," << c.dy;
    }
}

TEST_F(ViewerInputTest, HeldButtonsAndKeysAreReleasedByReleaseAll) {
    ASSERT_TRUE(send({{"t", "down"}, {"x", 0}, {"y", 0}, {"b", 0}}));
    ASSERT_TRUE(send({{"t", "down"}, {"x", 1}, {"y", 1}, {"b", 2}}));
    ASSERT_TRUE(send({{"t", "key"}, {"code", "KeyA"}, {"down", true}}));
    ASSERT_TRUE(send({{"t", "key"}, {"code", "ArrowUp"}, {"down", true}}));
    EXPECT_EQ(app->state<remote_screen::ScreenCaptureState>().viewer.held_buttons, 0b101);
    EXPECT_EQ(held_keys(), (std::set<std::uint16_t>{0x26, 0x41}));
    sim.input.clear();
    ASSERT_TRUE(send({{"t", "releaseAll"}, {"x", 3}}));
    // Keys up in the set's order, without the extended flag; then left before right at the centre.
    EXPECT_EQ(batches(), (Batches{{key(0x26, 0x2)},
                                  {key(0x41, 0x2)},
                                  {mouse(ABS | 0x4, 32785, 32798)},
                                  {mouse(ABS | 0x10, 32785, 32798)}}));
    EXPECT_TRUE(held_keys().empty());
    EXPECT_EQ(app->state<remote_screen::ScreenCaptureState>().viewer.held_buttons, 0);
    sim.input.clear();
    ASSERT_TRUE(send({{"t", "releaseAll"}}));
    EXPECT_TRUE(batches().empty());
}

TEST_F(ViewerInputTest, KeysCarryTheirExtendedFlagAndUnknownCodesDoNothing) {
    ASSERT_TRUE(send({{"t", "key"}, {"code", "ShiftRight"}, {"down", true}}));
    ASSERT_TRUE(send({{"t", "key"}, {"code", "ShiftRight"}, {"down", false}}));
    ASSERT_TRUE(send({{"t", "key"}, {"code", "NoSuchKey"}, {"down", true}}));
    EXPECT_EQ(batches(), (Batches{{key(0xA1, 0x1)}, {key(0xA1, 0x3)}}));
    EXPECT_TRUE(held_keys().empty());
}

TEST_F(ViewerInputTest, CtrlAltBackspaceNeverReachesTheDesktop) {
    // Said honestly, the press is dropped and its release still goes out.
    ASSERT_TRUE(send({{"t", "key"}, {"code", "Backspace"}, {"down", true}, {"ctrl", true}, {"alt", true}}));
    ASSERT_TRUE(send({{"t", "key"}, {"code", "Backspace"}, {"down", false}, {"ctrl", true}, {"alt", true}}));
    EXPECT_EQ(batches(), (Batches{{key(0x08, 0x2)}}));
    // Ctrl and Alt held by earlier packets, then Backspace without the flags: the injector's
    // guard refuses it, and it is not recorded as held.
    sim.input.clear();
    ASSERT_TRUE(send({{"t", "key"}, {"code", "ControlLeft"}, {"down", true}}));
    ASSERT_TRUE(send({{"t", "key"}, {"code", "AltLeft"}, {"down", true}}));
    ASSERT_TRUE(send({{"t", "key"}, {"code", "Backspace"}, {"down", true}}));
    EXPECT_EQ(batches(), (Batches{{key(0xA2, 0)}, {key(0xA4, 0)}}));
    EXPECT_EQ(held_keys(), (std::set<std::uint16_t>{0xA2, 0xA4}));
    EXPECT_EQ(send({{"t", "shortcut"}, {"action", "ctrl_alt_del"}}).error(),
              std::string(CTRL_ALT_DEL_NOTICE));
}

TEST_F(ViewerInputTest, ShortcutsAreOneBatchEach) {
    ASSERT_TRUE(send({{"t", "shortcut"}, {"action", "task_mgr"}}));
    EXPECT_EQ(send({{"t", "shortcut"}, {"action", "reboot"}}).error(), "unknown_shortcut");
    EXPECT_EQ(
        batches(),
        (Batches{{key(0xA2, 0), key(0xA0, 0), key(0x1B, 0), key(0x1B, 2), key(0xA0, 2), key(0xA2, 2)}}));
}

TEST_F(ViewerInputTest, TextIsTypedInOneBatch) {
    screen_injector_for(*app).text("a\tb\n\U0001F600");
    const auto unicode = [](char16_t unit, bool up) { return KeyboardInput{0, unit, up ? 0x6u : 0x4u, 0}; };
    EXPECT_EQ(batches(), (Batches{{unicode(u'a', false), unicode(u'a', true), key(0x09, 0), key(0x09, 2),
                                   unicode(u'b', false), unicode(u'b', true), key(0x0D, 0), key(0x0D, 2),
                                   unicode(0xD83D, false), unicode(0xD83D, true), unicode(0xDE00, false),
                                   unicode(0xDE00, true)}}));
}

TEST_F(ViewerInputTest, SetMonitorChoosesWhereCoordinatesPoint) {
    sim.screen.set_monitors({{0, 0, 1920, 1080, true}, {1920, 0, 1280, 1024, false}});
    sim.pointer.set_virtual_desktop({0, 0, 3200, 1080});
    EXPECT_EQ(send({{"t", "setMonitor"}, {"index", 2}}).error(), "bad_monitor");
    ASSERT_TRUE(send({{"t", "setMonitor"}, {"index", 1}}));
    EXPECT_EQ(app->state<remote_screen::ScreenCaptureState>().selected_monitor, 1u);
    ASSERT_TRUE(send({{"t", "move"}, {"x", 0}, {"y", 0.5}}));
    EXPECT_EQ(batches(), (Batches{{mouse(ABS, 39333, 31097)}}));
}

TEST_F(ViewerInputTest, ClipPacketsWriteAtMost8000Characters) {
    std::string text;
    for (int i = 0; i < 10'000; ++i) text += "\xC3\xA9";  // é
    ASSERT_TRUE(send({{"t", "clip"}, {"text", text}}));
    EXPECT_EQ(sim.clipboard.text(), text.substr(0, 16'000));
    sim.clipboard.set_text("kept");
    ASSERT_TRUE(send({{"t", "clip"}, {"text", ""}}));
    EXPECT_EQ(sim.clipboard.text(), "kept");
    sim.clipboard.fail_with("clipboard open failed: busy");
    EXPECT_EQ(send({{"t", "clip"}, {"text", "x"}}).error(), "clipboard open failed: busy");
}

TEST_F(ViewerInputTest, ClipboardReadIsCutAt8000AndEmptyWithoutText) {
    EXPECT_EQ(remote_screen_clipboard_read(*app, "main").value(), "");
    sim.clipboard.set_text(std::string(10'000, 'z'));
    EXPECT_EQ(remote_screen_clipboard_read(*app, "main").value(), std::string(8000, 'z'));
    sim.clipboard.fail_with("x");
    EXPECT_EQ(remote_screen_clipboard_read(*app, "main").error(), "clipboard_busy");
    sim.clipboard.fail_with(std::nullopt);
    sim.screen.set_secure(true);
    EXPECT_EQ(remote_screen_clipboard_read(*app, "main").error(), "desktop_locked");
    EXPECT_EQ(remote_screen_clipboard_read(*app, "support-hud").error(), "forbidden");
}

TEST_F(ViewerInputTest, RefusedPacketsLetGoOfWhatIsHeld) {
    ASSERT_TRUE(send({{"t", "key"}, {"code", "KeyQ"}, {"down", true}}));
    ASSERT_TRUE(send({{"t", "down"}, {"x", 0.5}, {"y", 0.5}, {"b", 1}}));
    EXPECT_EQ(send({{"t", "move"}, {"x", 0}, {"y", 0}}, "support-hud").error(), "forbidden");
    sim.screen.set_secure(true);
    sim.input.clear();
    EXPECT_EQ(send({{"t", "move"}, {"x", 0}, {"y", 0}}).error(), "desktop_locked");
    EXPECT_EQ(batches(), (Batches{{key(0x51, 0x2)}, {mouse(ABS | 0x40, 32785, 32798)}}));
    sim.screen.set_secure(false);
    ASSERT_TRUE(send({{"t", "key"}, {"code", "KeyQ"}, {"down", true}}));
    ASSERT_TRUE(remote::remote_set_screen(*app, "main", false));
    EXPECT_TRUE(held_keys().empty());
    sim.input.clear();
    EXPECT_EQ(send({{"t", "move"}, {"x", 0}, {"y", 0}}).error(), "screen_disabled");
    EXPECT_TRUE(batches().empty());
}

TEST_F(ViewerInputTest, AFrameOfTheSecureDesktopLetsGoOfHeldKeys) {
    ASSERT_TRUE(send({{"t", "key"}, {"code", "KeyW"}, {"down", true}}));
    auto frame = capture_frame_blocking(*app, 0, 1920, true, true, false);
    ASSERT_TRUE(frame);
    EXPECT_EQ(held_keys(), std::set<std::uint16_t>{0x57});
    sim.screen.set_secure(true);
    sim.input.clear();
    frame = capture_frame_blocking(*app, 0, 1920, true, true, false);
    ASSERT_TRUE(frame);
    EXPECT_EQ((*frame)[0], 2);
    EXPECT_TRUE(held_keys().empty());
    EXPECT_EQ(batches(), (Batches{{key(0x57, 0x2)}}));
}

TEST_F(ViewerInputTest, InjectedMovesAreNotedForTheCurtain) {
    app->state<support::SupportState>().local_activity.set({.tracking = true});
    sim.pointer.set_position(platform::Point{5, 5});
    ASSERT_TRUE(send({{"t", "move"}, {"x", 1}, {"y", 1}}));
    const auto record = app->state<support::SupportState>().local_activity.get();
    EXPECT_EQ(record.baseline, (platform::Point{1919, 1079}));
    EXPECT_EQ(record.last_injected_point, (platform::Point{1919, 1079}));
    EXPECT_EQ(record.last_injected_at, sim.clock.monotonic_now());
}

}  // namespace
}  // namespace zm::remote_screen
