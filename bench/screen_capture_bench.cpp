// The cost of capturing one 1920 x 1080 monitor of a real X display, the display named by
// DISPLAY (scripts/bench_screen.sh starts a private Xvfb and paints it): the shared-memory copy
// alone, that copy and one more into a frame buffer (the least a whole frame can cost), a whole
// frame as the stream takes it, and the frame of a static screen found unchanged;
// beside them, in the same rounds of random order, `ffmpeg -f x11grab -c:v rawvideo -f null -`
// on the same display, the reference a whole frame is held to (target: at most 1.0x its CPU per
// frame, judged on the median round). ffmpeg's CPU per frame is the difference between a run of
// 2N frames and one of N, divided by N, so that its start-up (from half a second of CPU to over
// two on a loaded machine) is not counted in it. CPU is this process's, or ffmpeg's: the X server copies the
// screen for both alike.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "child_output.hpp"
#include "percentiles.hpp"
#include "platform/clock.hpp"
#include "platform/linux/x11_screen.hpp"
#include "remote_screen/capture.hpp"
#include "verdict.hpp"

namespace {

using namespace zm;

// CPU milliseconds per frame of each round.
std::vector<double> g_copy_ms, g_bare_ms, g_whole_ms, g_unchanged_ms, g_ffmpeg_ms;

double process_cpu_ms() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Runs `body` for every iteration and records this process's CPU per iteration.
template <class F>
void per_frame_cpu(benchmark::State& state, std::vector<double>& rounds, F body) {
    const double before = process_cpu_ms();
    for (auto _ : state)
        if (!body()) return;
    const double per_frame = (process_cpu_ms() - before) / static_cast<double>(state.iterations());
    rounds.push_back(per_frame);
    state.counters["cpu_ms_per_frame"] = per_frame;
}

std::unique_ptr<platform::linux_x11::X11Screen> open_screen(benchmark::State& state) {
    auto screen = platform::linux_x11::X11Screen::open(std::getenv("DISPLAY"));
    if (!screen) {
        state.SkipWithError("no X display with shared memory and XFixes in DISPLAY");
        return nullptr;
    }
    screen->set_secure_override(false);
    return screen;
}

// The floor: the X server copying the monitor into shared memory.
void x11_copy(benchmark::State& state) {
    auto screen = open_screen(state);
    if (!screen) return;
    const auto monitor = screen->monitors().front();
    std::uint64_t sum = 0;
    per_frame_cpu(state, g_copy_ms, [&] {
        const auto copied = screen->copy_area({monitor.left, monitor.top, monitor.width, monitor.height},
                                              [&](const platform::PixelView& view) { sum += view.data[0]; });
        if (!copied) state.SkipWithError(copied.error().c_str());
        return copied.has_value();
    });
    benchmark::DoNotOptimize(sum);
    state.counters["width"] = monitor.width;
}

// The least a whole frame can be: the same copy into shared memory, then one copy of the pixels
// into a frame buffer behind a header, as a program that only grabs would do.
void bare_frame(benchmark::State& state) {
    auto screen = open_screen(state);
    if (!screen) return;
    const auto monitor = screen->monitors().front();
    Bytes out(16 + std::size_t(monitor.width) * monitor.height * 4);
    per_frame_cpu(state, g_bare_ms, [&] {
        const auto copied = screen->copy_area(
            {monitor.left, monitor.top, monitor.width, monitor.height}, [&](const platform::PixelView& view) {
                for (std::uint32_t y = 0; y < view.height; ++y)
                    std::memcpy(out.data() + 16 + std::size_t{y} * view.width * 4, view.data + y * view.pitch,
                                std::size_t{view.width} * 4);
            });
        if (!copied) state.SkipWithError(copied.error().c_str());
        benchmark::DoNotOptimize(out.data());
        return copied.has_value();
    });
}

// One capture as the stream runs it; `force` takes every picture whole, as on a changing screen.
void capture(benchmark::State& state, bool force, remote_screen::FrameKind expected, std::vector<double>& rounds) {
    auto screen = open_screen(state);
    if (!screen) return;
    platform::SystemClock clock;
    const platform::PlatformServices platform{.clock = clock, .screen = *screen};
    remote_screen::CaptureContext context;
    Bytes out;
    const remote_screen::CaptureRequest request{.max_width = 1920, .sharp = true, .force = force, .capture_time = 0};
    (void)remote_screen::capture_frame(platform, context, request, out);
    per_frame_cpu(state, rounds, [&] {
        const auto outcome = remote_screen::capture_frame(platform, context, request, out);
        if (!outcome || outcome->kind != expected) {
            state.SkipWithError(outcome ? "a frame of another kind than expected" : outcome.error().c_str());
            return false;
        }
        benchmark::DoNotOptimize(out.data());
        return true;
    });
}

void capture_whole(benchmark::State& state) {
    capture(state, true, remote_screen::FrameKind::image, g_whole_ms);
}
void capture_unchanged(benchmark::State& state) {
    capture(state, false, remote_screen::FrameKind::unchanged, g_unchanged_ms);
}

constexpr int FFMPEG_FRAMES = 300;

// ffmpeg's own account of its CPU for `frames` raw frames, in milliseconds; <0 on failure.
double ffmpeg_cpu_ms(const char* display, int frames) {
    const auto out = bench::child_output({"ffmpeg", "-hide_banner", "-nostats", "-benchmark", "-f", "x11grab",
                                          "-draw_mouse", "1", "-video_size", "1920x1080", "-framerate", "1000", "-i",
                                          display, "-frames:v", std::to_string(frames), "-c:v", "rawvideo", "-f",
                                          "null", "-"},
                                         STDERR_FILENO);
    const auto at = out ? out->find("bench: utime=") : std::string::npos;
    double user = 0, system = 0;
    if (at == std::string::npos || std::sscanf(out->c_str() + at, "bench: utime=%lfs stime=%lfs", &user, &system) != 2)
        return -1;
    return 1000.0 * (user + system);
}

// ffmpeg's start-up and ending, in CPU milliseconds, of each round: told, not judged.
std::vector<double> g_ffmpeg_fixed_ms;

// The reference: another program's raw capture of the same display, timed by itself, per frame
// past its start-up: runs of N and 2N frames, the shorter first every other round.
void ffmpeg_x11grab(benchmark::State& state) {
    const char* display = std::getenv("DISPLAY");
    static int round = 0;
    const bool short_first = round++ % 2 == 0;
    double difference = 0;
    for (auto _ : state) {
        double one = -1, two = -1;
        if (display) {
            if (short_first) one = ffmpeg_cpu_ms(display, FFMPEG_FRAMES);
            two = ffmpeg_cpu_ms(display, 2 * FFMPEG_FRAMES);
            if (!short_first) one = ffmpeg_cpu_ms(display, FFMPEG_FRAMES);
        }
        if (one < 0 || two < 0) {
            state.SkipWithError("ffmpeg x11grab did not run (scripts/bench_screen.sh installs it)");
            return;
        }
        difference += two - one;
        g_ffmpeg_fixed_ms.push_back(2 * one - two);
        state.SetIterationTime((one + two) / 1000.0);
    }
    const double per_frame = difference / (static_cast<double>(state.iterations()) * FFMPEG_FRAMES);
    g_ffmpeg_ms.push_back(per_frame);
    state.counters["cpu_ms_per_frame"] = per_frame;
}

// Fixed counts: a count Google Benchmark searched for would run each function more than once a
// round, and every run records a round.
BENCHMARK(x11_copy)->Unit(benchmark::kMillisecond)->Iterations(1000);
BENCHMARK(bare_frame)->Unit(benchmark::kMillisecond)->Iterations(500);
BENCHMARK(capture_whole)->Unit(benchmark::kMillisecond)->Iterations(500);
BENCHMARK(capture_unchanged)->Unit(benchmark::kMillisecond)->Iterations(1000);
BENCHMARK(ffmpeg_x11grab)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    bench::initialize_rounds(argc, argv, 5);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("CPU ms per frame, median round: shared-memory copy %.2f, bare frame (that copy and one more) "
                "%.2f, whole frame %.2f, unchanged %.2f, ffmpeg x11grab rawvideo %.2f (runs of %d and %d frames "
                "apart; its start-up and ending, left out: %.0f ms)\n",
                bench::median_of(g_copy_ms), bench::median_of(g_bare_ms), bench::median_of(g_whole_ms),
                bench::median_of(g_unchanged_ms), bench::median_of(g_ffmpeg_ms), FFMPEG_FRAMES, 2 * FFMPEG_FRAMES,
                bench::median_of(g_ffmpeg_fixed_ms));
    std::vector<double> bare_ratio;
    for (std::size_t i = 0; i < std::min(g_whole_ms.size(), g_bare_ms.size()); ++i)
        bare_ratio.push_back(g_whole_ms[i] / g_bare_ms[i]);
    std::printf("whole frame / bare frame CPU per frame (no target): median %.2fx\n", bench::median_of(bare_ratio));
    std::vector<double> ratio;
    // A round whose longer run cost no more than its shorter one measured ffmpeg's start-up noise,
    // not its frames: it counts as missed, never as a ratio below the target.
    for (std::size_t i = 0; i < std::min(g_whole_ms.size(), g_ffmpeg_ms.size()); ++i)
        ratio.push_back(g_ffmpeg_ms[i] > 0 ? g_whole_ms[i] / g_ffmpeg_ms[i] : std::numeric_limits<double>::infinity());
    std::printf("reference: ffmpeg -f x11grab -c:v rawvideo, CPU per frame past its start-up (%d-frame run less a "
                "%d-frame run)\n",
                2 * FFMPEG_FRAMES, FFMPEG_FRAMES);
    return bench::verdict(
               {"whole frame / ffmpeg x11grab CPU per frame past start-up", bench::Bound::at_most, 1.0, "x"}, ratio)
               ? 0
               : 1;
}
