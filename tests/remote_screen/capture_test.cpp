#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "remote_screen/capture.hpp"
#include "sim/sim_desktop.hpp"

namespace zm::remote_screen {
namespace {

std::uint32_t pixel_at(const Bytes& frame, std::size_t header, std::uint32_t width, std::uint32_t x,
                       std::uint32_t y) {
    std::uint32_t value;
    std::memcpy(&value, frame.data() + header + (std::size_t{y} * width + x) * 4, 4);
    return value;
}

std::uint32_t sequence_of(const Bytes& frame) {
    return frame[12] | frame[13] << 8 | frame[14] << 16 | std::uint32_t(frame[15]) << 24;
}

class Capture : public ::testing::Test {
protected:
    Capture() { sim.screen.fill(0xFF102030); }

    std::expected<CommandFrame, std::string> command(std::uint64_t monitor, std::uint32_t max_width,
                                                     bool force, bool rgba = false) {
        return capture_frame_for_command(platform, context, monitor, max_width, false, force, rgba);
    }

    sim::SimDesktop sim;
    platform::PlatformServices platform = sim.platform();
    CaptureContext context;
};

TEST_F(Capture, PaintedScreenAt1280WideHasExactHeaderAndKnownPixels) {
    sim.screen.paint({640, 360, 2, 2}, 0xFFAA5511);  // at 2/3 scale: output pixel (427, 240)
    for (const bool rgba : {false, true}) {
        const auto frame = command(0, 1280, true, rgba);
        ASSERT_TRUE(frame) << frame.error();
        ASSERT_EQ(frame->bytes.size(), 16u + 1280 * 720 * 4);
        const Bytes header(frame->bytes.begin(), frame->bytes.begin() + 16);
        const std::uint8_t flags = rgba ? 2 : 0;
        const std::uint8_t sequence = rgba ? 2 : 1;
        EXPECT_EQ(header,
                  (Bytes{0, 0, 0x00, 0x05, 0xD0, 0x02, 0x80, 0x07, 0x38, 0x04, flags, 0, sequence, 0, 0, 0}));
        // B, G, R, A in memory; RGBA swaps the first and third byte and makes the pixel opaque.
        EXPECT_EQ(pixel_at(frame->bytes, 16, 1280, 0, 0), rgba ? 0xFF302010u : 0xFF102030u);
        EXPECT_EQ(pixel_at(frame->bytes, 16, 1280, 427, 240), rgba ? 0xFF1155AAu : 0xFFAA5511u);
        EXPECT_EQ(frame->monitor, 0u);
    }
}

TEST_F(Capture, AnUnchangedScreenIsAHeaderWithThePictureItConfirmsUnlessForced) {
    sim.screen.set_monitors({{0, 0, 1920, 1080, true}, {1920, 0, 1366, 768, false}});
    const struct {
        std::uint64_t monitor;
        std::uint32_t max_width;
        Bytes head;  // kind, monitor, width, height, monitor width and height, flags
    } cases[] = {
        {0, 1920, {1, 0, 0x80, 0x07, 0x38, 0x04, 0x80, 0x07, 0x38, 0x04, 0, 0}},
        {0, 1280, {1, 0, 0x00, 0x05, 0xD0, 0x02, 0x80, 0x07, 0x38, 0x04, 0, 0}},
        {1, 1280, {1, 1, 0x00, 0x05, 0xD0, 0x02, 0x56, 0x05, 0x00, 0x03, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "monitor " << c.monitor << " at " << c.max_width);
        const auto first = command(c.monitor, c.max_width, false);
        ASSERT_TRUE(first);
        ASSERT_EQ(first->bytes[0], 0);
        const auto again = command(c.monitor, c.max_width, false);
        ASSERT_TRUE(again);
        ASSERT_EQ(again->bytes.size(), 16u);
        EXPECT_EQ(Bytes(again->bytes.begin(), again->bytes.begin() + 12), c.head);
        EXPECT_EQ(sequence_of(again->bytes), sequence_of(first->bytes));
    }
    const auto forced = command(1, 1280, true);
    ASSERT_TRUE(forced);
    EXPECT_EQ(forced->bytes[0], 0);
    EXPECT_EQ(sequence_of(forced->bytes), 4u);
}

TEST_F(Capture, OnePixelIsStillAChange) {
    ASSERT_TRUE(command(0, 1920, false));
    // A caret: one pixel in the first row.
    sim.screen.paint({1, 0, 1, 1}, 0xFFFFFFFF);
    const auto caret = command(0, 1920, false);
    ASSERT_TRUE(caret);
    EXPECT_EQ(caret->bytes[0], 0);
    EXPECT_EQ(pixel_at(caret->bytes, 16, 1920, 1, 0), 0xFFFFFFFFu);
}

TEST_F(Capture, ANewSizeOrMonitorIsAlwaysAWholeFrame) {
    sim.screen.set_monitors({{0, 0, 1920, 1080, true}, {1920, 0, 1366, 768, false}});
    ASSERT_TRUE(command(0, 1920, false));
    const auto smaller = command(0, 960, false);
    ASSERT_TRUE(smaller);
    EXPECT_EQ(smaller->bytes[0], 0);
    const auto other = command(1, 960, false);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->bytes[0], 0);
    EXPECT_EQ(other->bytes[1], 1);
    EXPECT_EQ(other->bytes[2] | other->bytes[3] << 8, 960);
    EXPECT_EQ(other->bytes[4] | other->bytes[5] << 8, 540);  // 960 x 768 / 1366 = 539.7, rounded, then even
}

TEST_F(Capture, AMonitorIndexBeyondTheListCapturesTheFirst) {
    const auto frame = command(7, 320, true);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->bytes[1], 0);
    EXPECT_EQ(frame->monitor, 0u);
}

TEST_F(Capture, SecureDesktopGivesAHeaderAloneAndCopiesNothing) {
    sim.screen.set_secure(true);
    const auto frame = command(300, 1920, true);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->bytes, (Bytes{2, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(frame->monitor);
    EXPECT_EQ(sim.screen.copies(), 0u);
    Bytes stream;
    const auto outcome = capture_frame(platform, context, {.capture_time = 9}, stream);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(stream, (Bytes{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(Capture, ACopyErrorWritesNothingAndIsPassedOn) {
    sim.screen.fail_copies("stretch_blt_failed");
    const auto frame = command(0, 1920, true);
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error(), "stretch_blt_failed");
}

TEST_F(Capture, MovingThePointerOverAStaticScreenIsANewFrame) {
    sim.screen.set_cursor(sim::solid_cursor({100, 100}, 8, 1, 0xFFFFFFFF));
    ASSERT_TRUE(command(0, 1920, false));
    sim.screen.set_cursor(sim::solid_cursor({200, 100}, 8, 1, 0xFFFFFFFF));
    const auto moved = command(0, 1920, false);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->bytes[0], 0);
}

TEST_F(Capture, AfterAReleaseTheNextFrameIsWholeAndTheSequenceGoesOn) {
    ASSERT_TRUE(command(0, 1920, false));
    release_capture_session(context);
    const auto frame = command(0, 1920, false);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->bytes[0], 0);
    EXPECT_EQ(sequence_of(frame->bytes), 2u);
}

TEST_F(Capture, StreamFramesCarryTheCaptureTime) {
    Bytes out;
    const auto outcome =
        capture_frame(platform, context, {.max_width = 320, .force = true, .capture_time = 0x0102}, out);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->length, 24u + 320 * 180 * 4);
    EXPECT_EQ(out[10], 4);
    EXPECT_EQ(out[16], 0x02);
    EXPECT_EQ(out[17], 0x01);
}

class CaptureWithChangeMarks : public Capture {
protected:
    CaptureWithChangeMarks() {
        sim.screen.report_changes(true);
        sim.screen.set_cursor(sim::solid_cursor({100, 100}, 8, 1, 0xFFFFFFFF));
    }
};

TEST_F(CaptureWithChangeMarks, AStaticScreenIsNotCopiedAgain) {
    ASSERT_EQ(command(0, 1920, false)->bytes[0], 0);
    for (const bool rgba : {false, true}) {
        const auto again = command(0, 1920, false, rgba);
        ASSERT_TRUE(again);
        const std::uint8_t flags = rgba ? 2 : 0;
        EXPECT_EQ(again->bytes,
                  (Bytes{1, 0, 0x80, 0x07, 0x38, 0x04, 0x80, 0x07, 0x38, 0x04, flags, 0, 1, 0, 0, 0}));
    }
    EXPECT_EQ(sim.screen.copies(), 1u);
}

// Whatever brings a copy brings a whole picture: where the desktop reports its changes, the copy
// is not compared with the last one, even when it shows the same pixels.
TEST_F(CaptureWithChangeMarks, WhatMayChangeThePictureTakesACopyThatIsSentWhole) {
    const struct {
        const char* what;
        std::function<void()> change;
        std::uint64_t monitor;
        std::uint32_t max_width;
        bool sharp;
        bool force;
    } cases[] = {
        {"a painted pixel",
         [this] {
             sim.screen.paint({1, 0, 1, 1}, 0xFFFFFFFF);
         },
         0, 1920, false, false},
        {"the pointer moved",
         [this] {
             sim.screen.set_cursor(sim::solid_cursor({300, 100}, 8, 1, 0xFFFFFFFF));
         },
         0, 1920, false, false},
        {"another pointer shape",
         [this] {
             sim.screen.set_cursor(sim::solid_cursor({100, 100}, 8, 2, 0xFFFFFFFF));
         },
         0, 1920, false, false},
        {"the pointer one pixel lower",
         [this] {
             sim.screen.set_cursor(sim::solid_cursor({100, 101}, 8, 1, 0xFFFFFFFF));
         },
         0, 1920, false, false},
        {"forced", [] {}, 0, 1920, false, true},
        {"a smaller size", [] {}, 0, 960, false, false},
        // At 1:1 sharp scaling draws the same pixels.
        {"sharp scaling", [] {}, 0, 1920, true, false},
        {"another monitor", [] {}, 1, 1920, false, false},
        {"a released session", [this] { release_capture_session(context); }, 0, 1920, false, false},
        {"the same colour painted again",
         [this] {
             sim.screen.paint({0, 0, 50, 50}, 0xFF102030);
         },
         0, 1920, false, false},
    };
    sim.screen.set_monitors({{0, 0, 1920, 1080, true}, {1920, 0, 1920, 1080, false}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(command(0, 1920, true));
        const std::size_t copies = sim.screen.copies();
        c.change();
        const auto frame =
            capture_frame_for_command(platform, context, c.monitor, c.max_width, c.sharp, c.force, false);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->bytes[0], 0);
        EXPECT_EQ(sim.screen.copies(), copies + 1);
        // Whatever the copy showed is now the picture a static screen is measured against.
        const auto still =
            capture_frame_for_command(platform, context, c.monitor, c.max_width, c.sharp, false, false);
        ASSERT_TRUE(still);
        EXPECT_EQ(still->bytes[0], 1);
        EXPECT_EQ(sim.screen.copies(), copies + 1);
        sim.screen.set_cursor(sim::solid_cursor({100, 100}, 8, 1, 0xFFFFFFFF));
        sim.screen.fill(0xFF102030);
    }
}

// The desktop tells where it was drawn on: what is drawn on one monitor, or beside the pointer,
// leaves another monitor's picture as it was, without a copy.
TEST_F(CaptureWithChangeMarks, DrawingElsewhereLeavesAMonitorUnchanged) {
    sim.screen.set_monitors({{0, 0, 1920, 1080, true}, {1920, 0, 1920, 1080, false}});
    const struct {
        const char* what;
        platform::DesktopRect where;
        bool new_picture;
    } steps[] = {
        {"on the other monitor", {2000, 10, 50, 50}, false},
        {"on the other monitor's first column", {1920, 0, 1, 1080}, false},
        {"on this monitor's last column", {1919, 500, 1, 1}, true},
        {"across both", {1900, 0, 40, 10}, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(command(0, 1920, true));
        const std::size_t copies = sim.screen.copies();
        sim.screen.paint(step.where, 0xFFFFFFFF);
        const auto frame = command(0, 1920, false);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->bytes[0], step.new_picture ? 0 : 1);
        EXPECT_EQ(sim.screen.copies(), copies + (step.new_picture ? 1 : 0));
    }
}

// Without change marks only the comparison with the last picture tells a static screen; the last
// picture is kept from the first block that differs, so every change must still land in it.
TEST_F(Capture, WithoutChangeMarksTheLastPictureFollowsEveryChange) {
    const struct {
        const char* what;
        platform::DesktopRect where;
        std::uint32_t colour;
        bool new_picture;
    } steps[] = {
        {"the last row", {1900, 1079, 1, 1}, 0xFFFFFFFF, true},
        {"the same again", {1900, 1079, 1, 1}, 0xFFFFFFFF, false},
        {"the first row", {3, 0, 1, 1}, 0xFF00FF00, true},
        {"the last row as it was", {1900, 1079, 1, 1}, 0xFF102030, true},
        {"the first row as it was", {3, 0, 1, 1}, 0xFF102030, true},
        {"the first row as it is", {3, 0, 1, 1}, 0xFF102030, false},
    };
    ASSERT_TRUE(command(0, 1920, false));
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        sim.screen.paint(step.where, step.colour);
        const auto frame = command(0, 1920, false);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->bytes[0], step.new_picture ? 0 : 1);
        const auto still = command(0, 1920, false);
        ASSERT_TRUE(still);
        EXPECT_EQ(still->bytes[0], 1);
    }
}

TEST_F(Capture, WithoutChangeMarksEveryCaptureCopies) {
    ASSERT_TRUE(command(0, 1920, false));
    const auto again = command(0, 1920, false);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->bytes[0], 1);
    EXPECT_EQ(sim.screen.copies(), 2u);
}

}  // namespace
}  // namespace zm::remote_screen
