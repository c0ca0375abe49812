#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <functional>
#include <future>
#include <numeric>
#include <thread>

#include "remote/commands.hpp"
#include "remote/remote_state.hpp"
#include "remote_screen/audio_capture.hpp"
#include "remote_screen/audio_commands.hpp"
#include "remote_screen/commands.hpp"
#include "remote_screen/screen_capture_state.hpp"
#include "sim/test_app.hpp"

namespace zm::remote_screen {
namespace {

using namespace std::chrono_literals;

// Waits a bounded time for the condition the capture thread brings about.
bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 400; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return done();
}

struct Chunk {
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    std::uint16_t frames = 0;
    std::vector<float> samples;
};

Chunk parse(const Bytes& body) {
    Chunk chunk;
    if (body.size() < AUDIO_CHUNK_HEADER_BYTES) return chunk;
    auto read = [&](std::size_t at, std::size_t size) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < size; ++i) value |= std::uint32_t{body[at + i]} << (8 * i);
        return value;
    };
    chunk.rate = read(0, 4);
    chunk.channels = static_cast<std::uint16_t>(read(4, 2));
    chunk.frames = static_cast<std::uint16_t>(read(6, 2));
    for (std::size_t at = AUDIO_CHUNK_HEADER_BYTES; at + 4 <= body.size(); at += 4)
        chunk.samples.push_back(std::bit_cast<float>(read(at, 4)));
    return chunk;
}

TEST(AudioRing, BoundIsFourTenthsOfASecondOfEveryChannel) {
    EXPECT_EQ(ring_bound(48000, 2), 38400u);
    EXPECT_EQ(ring_bound(44100, 2), 35280u);
    EXPECT_EQ(ring_bound(8000, 1), 3200u);
    EXPECT_EQ(ring_bound(0, 0), 0u);
}

TEST(AudioRing, OnlyFloatFormatsOfOneToEightChannelsAreTaken) {
    using platform::AudioFormat;
    struct Case {
        AudioFormat format;
        bool taken;
    };
    const Case cases[] = {
        {{48000, 2, 32, true}, true},   {{44100, 8, 32, true}, true},   {{48000, 1, 32, true}, true},
        {{48000, 2, 16, false}, false}, {{48000, 2, 32, false}, false}, {{48000, 2, 64, true}, false},
        {{48000, 0, 32, true}, false},  {{48000, 9, 32, true}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(audio_format_is_float(c.format), c.taken)
            << c.format.channels << " ch, " << c.format.bits_per_sample << " bits";
}

TEST(AudioRing, ChunksCarryWholeFramesAndAtMostATenthOfASecond) {
    AudioState audio;
    audio.running = true;
    audio.ring = {.samples = {1, 2, 3, 4, 5}, .sample_rate = 48000, .channels = 2};
    const Chunk two = parse(take_audio_chunk(audio));
    EXPECT_EQ(two.frames, 2);
    EXPECT_EQ(two.samples, (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(audio.ring.samples, (std::deque<float>{5}));
    // Less than a frame left.
    EXPECT_EQ(take_audio_chunk(audio), Bytes{});

    // Below 4,800 Hz a chunk still carries up to 480 frames.
    audio.ring = {.samples = std::deque<float>(1000, 0.25f), .sample_rate = 4000, .channels = 1};
    EXPECT_EQ(parse(take_audio_chunk(audio)).frames, 480);
    EXPECT_EQ(parse(take_audio_chunk(audio)).frames, 480);
    EXPECT_EQ(parse(take_audio_chunk(audio)).frames, 40);

    audio.ring = {.samples = std::deque<float>(8, 1.0f), .sample_rate = 48000, .channels = 2};
    audio.running = false;
    EXPECT_EQ(take_audio_chunk(audio), Bytes{});
}

class AudioCommands : public ::testing::Test {
protected:
    AudioCommands() {
        EXPECT_TRUE(remote::remote_set_enabled(*sim.app, "main", true));
        EXPECT_TRUE(remote::remote_set_screen(*sim.app, "main", true));
    }
    ~AudioCommands() override {
        stop_screen_sharing(*sim.app);
        EXPECT_TRUE(eventually([&] { return audio().threads == 0; })) << "a capture thread outlived its stop";
    }

    AudioState& audio() { return sim.app->state<remote_screen::ScreenCaptureState>().audio; }
    std::string start() {
        const auto outcome = sim.call_now("remote_screen_audio_start", Json::object());
        if (!outcome) return "<" + outcome.error() + ">";
        return dump(std::get<OrderedJson>(*outcome));
    }
    Bytes chunk(std::string window = "main") {
        const auto outcome = sim.call_now("remote_screen_audio_chunk", Json::object(), window);
        EXPECT_TRUE(outcome) << outcome.error();
        return outcome ? std::get<Bytes>(*outcome) : Bytes{};
    }
    // The ring as it is now, read under its lock: the capture thread may be writing it.
    AudioRing ring() {
        std::lock_guard lock(audio().ring_mutex);
        return audio().ring;
    }
    // Waits until the capture thread has brought the ring to what the test pushed.
    bool ring_becomes(const std::function<bool(const AudioRing&)>& done) {
        return eventually([&] { return done(ring()); });
    }
    bool ring_holds(std::size_t samples) {
        return ring_becomes([&](const AudioRing& r) { return r.samples.size() == samples; });
    }

    sim::TestApp sim;
};

TEST_F(AudioCommands, StartRepliesTheFormatAndASecondStartReusesTheCapture) {
    EXPECT_EQ(start(), R"({"sampleRate":48000,"channels":2})");
    EXPECT_TRUE(audio().running);
    EXPECT_EQ(start(), R"({"sampleRate":48000,"channels":2})");
    EXPECT_EQ(sim.desktop.audio_source.opens(), 1);
    EXPECT_EQ(audio().threads, 1);
}

TEST_F(AudioCommands, TheRingKeepsTheNewestFourTenthsOfASecond) {
    ASSERT_EQ(start(), R"({"sampleRate":48000,"channels":2})");
    // Two seconds of numbered stereo frames in 10 ms packets, none polled meanwhile.
    constexpr std::size_t FRAMES = 96000;
    for (std::size_t first = 0; first < FRAMES; first += 480) {
        std::vector<float> packet(960);
        std::iota(packet.begin(), packet.end(), static_cast<float>(2 * first));
        sim.desktop.audio_source.push(std::move(packet));
    }
    // The ring is full long before the last packet is in: its last sample tells when that is.
    ASSERT_TRUE(ring_becomes([&](const AudioRing& r) {
        return !r.samples.empty() && r.samples.back() == static_cast<float>(2 * FRAMES - 1);
    }));
    EXPECT_EQ(ring().samples.size(), 38400u);
    const Bytes header{0x80, 0xBB, 0x00, 0x00, 0x02, 0x00, 0xC0, 0x12};  // 48000 Hz, 2 channels, 4800 frames
    float expected = 2 * (FRAMES - 19200);
    for (int i = 0; i < 4; ++i) {
        const Bytes body = chunk();
        ASSERT_EQ(body.size(), 8u + 4800 * 2 * 4);
        EXPECT_EQ(Bytes(body.begin(), body.begin() + 8), header);
        const Chunk parsed = parse(body);
        EXPECT_EQ(parsed.samples.front(), expected);
        EXPECT_EQ(parsed.samples.back(), expected + 9599);
        expected += 9600;
    }
    EXPECT_EQ(chunk(), Bytes{});
}

TEST_F(AudioCommands, SilenceIsQueuedAsZeros) {
    ASSERT_TRUE(start().starts_with("{"));
    sim.desktop.audio_source.push_silence(480);
    ASSERT_TRUE(ring_holds(960));
    const Chunk silent = parse(chunk());
    EXPECT_EQ(silent.frames, 480);
    EXPECT_EQ(silent.samples, std::vector<float>(960, 0.0f));
}

TEST_F(AudioCommands, AStopEmptiesTheRingAndEndsTheThread) {
    ASSERT_TRUE(start().starts_with("{"));
    sim.desktop.audio_source.push(std::vector<float>(960, 0.5f));
    ASSERT_TRUE(ring_holds(960));
    ASSERT_TRUE(sim.call_now("remote_screen_audio_stop", Json::object()));
    EXPECT_FALSE(audio().running);
    EXPECT_TRUE(ring().samples.empty());
    EXPECT_EQ(ring().sample_rate, 48000u);
    EXPECT_EQ(chunk(), Bytes{});
    EXPECT_TRUE(eventually([&] { return audio().threads == 0; }));
    // A packet played after the stop is never recorded.
    sim.desktop.audio_source.push(std::vector<float>(960, 0.5f));
    std::this_thread::sleep_for(AUDIO_POLL * 3);
    EXPECT_TRUE(ring().samples.empty());
}

TEST_F(AudioCommands, StartFailuresAreTheDevicesAndLeaveAudioStopped) {
    sim.desktop.audio_source.fail_with("audio_endpoint: no sink");
    EXPECT_EQ(start(), "<audio_endpoint: no sink>");
    EXPECT_FALSE(audio().running);
    sim.desktop.audio_source.fail_with(std::nullopt);
    sim.desktop.audio_source.set_format({.sample_rate = 48000, .channels = 2, .bits_per_sample = 16});
    EXPECT_EQ(start(), "<audio_format_unsupported>");
    EXPECT_FALSE(audio().running);
    EXPECT_EQ(ring().sample_rate, 0u);
}

TEST_F(AudioCommands, AStartThatTimesOutNeverLeavesAudioRunning) {
    sim.desktop.audio_source.delay_open(AUDIO_START_TIME + 300ms);
    EXPECT_EQ(start(), "<audio_init_timeout>");
    // The late capture finds itself stale: it neither marks audio running nor records.
    ASSERT_TRUE(eventually([&] { return audio().threads == 0; }));
    EXPECT_FALSE(audio().running);
    EXPECT_EQ(chunk(), Bytes{});
    sim.desktop.audio_source.delay_open(0ms);
    EXPECT_EQ(start(), R"({"sampleRate":48000,"channels":2})");
}

TEST_F(AudioCommands, AStopWhileStartingWins) {
    sim.desktop.audio_source.delay_open(200ms);
    auto starting = std::async(std::launch::async, [&] { return start(); });
    ASSERT_TRUE(eventually([&] { return sim.desktop.audio_source.opens() == 1; }));
    ASSERT_TRUE(sim.call_now("remote_screen_audio_stop", Json::object()));
    EXPECT_EQ(starting.get(), "<audio_start: stopped while starting>");
    EXPECT_FALSE(audio().running);
}

TEST_F(AudioCommands, FastStopsAndStartsLeaveOneThreadFeedingTheRing) {
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(sim.call_now("remote_screen_audio_stop", Json::object()));
        ASSERT_EQ(start(), R"({"sampleRate":48000,"channels":2})");
    }
    EXPECT_TRUE(eventually([&] { return audio().threads == 1; })) << audio().threads;
    sim.desktop.audio_source.push(std::vector<float>(960, 0.5f));
    EXPECT_TRUE(ring_holds(960));
}

TEST_F(AudioCommands, WithoutScreenAccessChunksAreEmptyAndStartsRefused) {
    ASSERT_TRUE(start().starts_with("{"));
    sim.desktop.audio_source.push(std::vector<float>(960, 0.5f));
    ASSERT_TRUE(ring_holds(960));
    sim.app->state<remote::RemoteState>().settings.with([](auto& s) { s.config.screen_enabled = false; });
    EXPECT_EQ(chunk(), Bytes{});
    sim.app->state<remote::RemoteState>().settings.with([](auto& s) { s.config.screen_enabled = true; });
    EXPECT_EQ(parse(chunk()).frames, 480);
    sim.app->state<remote::RemoteState>().settings.with([](auto& s) { s.config.screen_enabled = false; });
    EXPECT_EQ(start(), "<screen_disabled>");
    EXPECT_TRUE(sim.call_now("remote_screen_audio_stop", Json::object()));
    EXPECT_EQ(remote_screen_audio_start(*sim.app, "support-hud").error(), "forbidden");
    EXPECT_EQ(remote_screen_audio_stop(*sim.app, "support-hud").error(), "forbidden");
    EXPECT_EQ(remote_screen_audio_chunk(*sim.app, "support-hud").error(), "forbidden");
}

TEST_F(AudioCommands, SwitchingScreenAccessOffStopsTheCapture) {
    ASSERT_TRUE(start().starts_with("{"));
    ASSERT_TRUE(remote::remote_set_screen(*sim.app, "main", false));
    EXPECT_FALSE(audio().running);
    EXPECT_TRUE(eventually([&] { return audio().threads == 0; }));
}

}  // namespace
}  // namespace zm::remote_screen
