#include <gtest/gtest.h>

#include <deque>

#include "remote_screen/capture.hpp"
#include "remote_screen/duplication_grabber.hpp"
#include "sim/sim_desktop.hpp"

namespace zm::remote_screen {
namespace {

using platform::AcquiredFrame;
using Status = AcquiredFrame::Status;

// A scripted duplication: each acquire takes the next scripted frame (a timeout when none is
// left); pictures are of one colour.
struct Script {
    std::deque<AcquiredFrame> frames;
    std::deque<platform::FrameRead> reads;
    std::vector<std::uint32_t> timeouts;
    std::uint32_t colour = 0xFF0000FF;
    std::uint32_t width = 1920, height = 1080;
    int opened = 0;
    int released = 0;
    int acquired = 0;
    int read = 0;
    bool refuse_open = false;
    std::uint32_t move_bytes = 0, dirty_bytes = 0;
};

class FakeOutput final : public platform::DuplicatedOutput {
public:
    explicit FakeOutput(Script& s) : s_(s) {}
    std::uint32_t source_width() const override { return s_.width; }
    std::uint32_t source_height() const override { return s_.height; }
    AcquiredFrame acquire_next_frame(std::uint32_t timeout_ms) override {
        s_.timeouts.push_back(timeout_ms);
        if (s_.frames.empty()) return {.status = Status::timeout};
        const AcquiredFrame frame = s_.frames.front();
        s_.frames.pop_front();
        if (frame.status == Status::frame) ++s_.acquired;
        return frame;
    }
    std::optional<std::uint32_t> move_rects(std::span<std::uint8_t>) override { return s_.move_bytes; }
    std::optional<std::uint32_t> dirty_rects(std::span<std::uint8_t>) override { return s_.dirty_bytes; }
    platform::FrameRead read_frame(const std::function<void(const platform::PixelView&)>& use) override {
        ++s_.read;
        const auto result = s_.reads.empty() ? platform::FrameRead::done : s_.reads.front();
        if (!s_.reads.empty()) s_.reads.pop_front();
        if (result != platform::FrameRead::done) return result;
        std::vector<std::uint32_t> pixels(std::size_t{s_.width} * s_.height, s_.colour);
        use({reinterpret_cast<const std::uint8_t*>(pixels.data()), pixels.size() * 4, s_.width, s_.height,
             std::size_t{s_.width} * 4});
        return result;
    }
    void release_frame() override { ++s_.released; }

private:
    Script& s_;
};

class FakeDuplication final : public platform::Duplication {
public:
    explicit FakeDuplication(Script& s) : s_(s) {}
    std::unique_ptr<platform::DuplicatedOutput> open(const platform::DesktopRect&) override {
        if (s_.refuse_open) return nullptr;
        ++s_.opened;
        return std::make_unique<FakeOutput>(s_);
    }

private:
    Script& s_;
};

platform::PlatformServices with_duplication(const platform::PlatformServices& p, platform::Duplication& d) {
    return {.clock = p.clock,
            .input = p.input,
            .keyboard_layout = p.keyboard_layout,
            .keys = p.keys,
            .pointer = p.pointer,
            .power = p.power,
            .screen = p.screen,
            .duplication = d};
}

constexpr AcquiredFrame DESKTOP_UPDATE{
    .status = Status::frame, .last_present_time = 5, .accumulated_frames = 1};
constexpr AcquiredFrame POINTER_ONLY{
    .status = Status::frame, .last_present_time = 0, .accumulated_frames = 0};
constexpr AcquiredFrame LOST{.status = Status::failed};

class Duplicated : public ::testing::Test {
protected:
    Duplicated() {
        sim.screen.fill(0xFF00FF00);  // the copy path's pictures are green, the duplication's red
    }

    struct Frame {
        Bytes bytes;
        CaptureOutcome outcome;
    };
    Frame capture(std::uint32_t max_width = 1920, bool force = false, std::uint32_t wait = 16) {
        Frame frame;
        auto outcome = capture_frame(platform, context,
                                     {.max_width = max_width, .force = force, .wait_ms = wait}, frame.bytes);
        EXPECT_TRUE(outcome) << outcome.error();
        if (outcome) frame.outcome = *outcome;
        return frame;
    }
    static std::uint32_t first_pixel(const Frame& frame) {
        return frame.bytes[16] | frame.bytes[17] << 8 | frame.bytes[18] << 16 |
               std::uint32_t(frame.bytes[19]) << 24;
    }

    Script script;
    FakeDuplication duplication{script};
    sim::SimDesktop sim;
    platform::PlatformServices platform = with_duplication(sim.platform(), duplication);
    CaptureContext context;
};

TEST_F(Duplicated, FirstCallWaitsTwentyMillisecondsAndTakesTheDesktop) {
    script.frames = {DESKTOP_UPDATE};
    const Frame frame = capture();
    EXPECT_EQ(script.timeouts, (std::vector<std::uint32_t>{20}));
    EXPECT_EQ(frame.outcome.kind, FrameKind::image);
    EXPECT_TRUE(frame.outcome.from_duplication);
    EXPECT_EQ(frame.bytes[10], FLAG_FROM_DUPLICATION);
    EXPECT_EQ(first_pixel(frame), 0xFF0000FFu);
    EXPECT_EQ(script.released, 1);
}

TEST_F(Duplicated, NoFirstUpdateInTimeFallsBackToTheCopy) {
    const Frame frame = capture();
    EXPECT_EQ(frame.outcome.kind, FrameKind::image);
    EXPECT_FALSE(frame.outcome.from_duplication);
    EXPECT_EQ(first_pixel(frame), 0xFF00FF00u);
    EXPECT_EQ(sim.screen.copies(), 1u);
}

TEST_F(Duplicated, StaticScreenIsUnchangedAfterWaitingTheBudgetAndPointerMovesRedrawFromTheCache) {
    sim.screen.set_cursor(sim::solid_cursor({10, 10}, 4, 1, 0xFFFFFFFF));
    script.frames = {DESKTOP_UPDATE};
    const Frame first = capture();
    const Frame still = capture(1920, false, 16);
    EXPECT_EQ(script.timeouts.back(), 16u);
    EXPECT_EQ(still.outcome.kind, FrameKind::unchanged);
    EXPECT_EQ(still.bytes, (Bytes{1, 0, 0x80, 0x07, 0x38, 0x04, 0x80, 0x07, 0x38, 0x04, 1, 0, 1, 0, 0, 0}));
    // A pointer-only update over the same picture: no new desktop read, a new frame all the same.
    sim.screen.set_cursor(sim::solid_cursor({50, 10}, 4, 1, 0xFFFFFFFF));
    script.frames = {POINTER_ONLY};
    const Frame moved = capture();
    EXPECT_EQ(moved.outcome.kind, FrameKind::image);
    EXPECT_TRUE(moved.outcome.from_duplication);
    EXPECT_EQ(script.read, 1);
    EXPECT_EQ(moved.bytes[12], 2);  // sequence
    // An update whose rectangles are all empty changes nothing either.
    script.frames = {
        {.status = Status::frame, .last_present_time = 9, .accumulated_frames = 1, .metadata_size = 40}};
    EXPECT_EQ(capture().outcome.kind, FrameKind::unchanged);
    EXPECT_EQ(script.read, 1);
    EXPECT_EQ(script.released, script.acquired);
    (void)first;
}

TEST_F(Duplicated, TheBudgetIsCappedAndForcedOrStaleRequestsDoNotWait) {
    script.frames = {DESKTOP_UPDATE};
    capture();
    capture(1920, false, 100);
    EXPECT_EQ(script.timeouts.back(), MAX_ACQUIRE_WAIT_MS);
    script.frames = {DESKTOP_UPDATE};
    capture(1920, true, 100);
    EXPECT_EQ(script.timeouts.back(), 0u);
    // A new size with no update arriving: never "unchanged", the copy answers.
    const Frame resized = capture(960, false, 16);
    EXPECT_EQ(script.timeouts.back(), 0u);
    EXPECT_EQ(resized.outcome.kind, FrameKind::image);
    EXPECT_FALSE(resized.outcome.from_duplication);
}

TEST_F(Duplicated, ALostDuplicationIsDroppedAndMadeAgain) {
    script.frames = {DESKTOP_UPDATE, LOST, DESKTOP_UPDATE};
    capture();
    const Frame lost = capture();
    EXPECT_FALSE(lost.outcome.from_duplication);
    capture();
    EXPECT_EQ(script.opened, 2);
}

TEST_F(Duplicated, AModeChangeDropsTheSessionAndTheCopyAnswers) {
    script.frames = {DESKTOP_UPDATE, DESKTOP_UPDATE};
    script.reads = {platform::FrameRead::done, platform::FrameRead::size_changed};
    capture();
    const Frame changed = capture();
    EXPECT_FALSE(changed.outcome.from_duplication);
    EXPECT_EQ(first_pixel(changed), 0xFF00FF00u);
    EXPECT_EQ(script.released, 2);
    script.frames = {DESKTOP_UPDATE};
    capture();
    EXPECT_EQ(script.opened, 2);
}

TEST_F(Duplicated, AnotherMonitorOrRectangleMakesANewSession) {
    sim.screen.set_monitors({{0, 0, 1920, 1080, true}, {1920, 0, 1920, 1080, false}});
    script.frames = {DESKTOP_UPDATE, DESKTOP_UPDATE};
    capture();
    Bytes out;
    ASSERT_TRUE(capture_frame(platform, context, {.monitor_index = 1, .max_width = 1920}, out));
    EXPECT_EQ(script.opened, 2);
    EXPECT_EQ(script.timeouts.back(), FIRST_ACQUIRE_WAIT_MS);
}

TEST_F(Duplicated, AnOutputThatCannotBeDuplicatedSuchAsARotatedOneIsCopied) {
    script.refuse_open = true;
    const Frame frame = capture();
    EXPECT_FALSE(frame.outcome.from_duplication);
    EXPECT_EQ(first_pixel(frame), 0xFF00FF00u);
    EXPECT_TRUE(script.timeouts.empty());
}

}  // namespace
}  // namespace zm::remote_screen
