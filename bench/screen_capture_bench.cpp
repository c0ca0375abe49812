// The cost of capturing one 1920 x 1080 monitor of a real X display, the display named by
// DISPLAY (scripts/bench.sh starts a private Xvfb and paints it): the shared-memory copy alone,
// a whole frame as the stream sends it, and the frame of a static screen found unchanged. The
// script sets the figures beside a raw capture by another program on the same display.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "platform/clock.hpp"
#include "platform/linux/x11_screen.hpp"
#include "remote_screen/capture.hpp"

namespace {

using namespace zm;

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
    for (auto _ : state) {
        const auto copied = screen->copy_area({monitor.left, monitor.top, monitor.width, monitor.height},
                                              [&](const platform::PixelView& view) { sum += view.data[0]; });
        if (!copied) {
            state.SkipWithError(copied.error().c_str());
            return;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["width"] = monitor.width;
}

// One capture as the stream runs it; `force` takes every picture whole, as on a changing screen.
void capture(benchmark::State& state, bool force, remote_screen::FrameKind expected) {
    auto screen = open_screen(state);
    if (!screen) return;
    platform::SystemClock clock;
    const platform::PlatformServices platform{.clock = clock, .screen = *screen};
    remote_screen::CaptureContext context;
    Bytes out;
    const remote_screen::CaptureRequest request{.max_width = 1920, .sharp = true, .force = force, .capture_time = 0};
    (void)remote_screen::capture_frame(platform, context, request, out);
    for (auto _ : state) {
        const auto outcome = remote_screen::capture_frame(platform, context, request, out);
        if (!outcome || outcome->kind != expected) {
            state.SkipWithError(outcome ? "a frame of another kind than expected" : outcome.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
}

void capture_whole(benchmark::State& state) {
    capture(state, true, remote_screen::FrameKind::image);
}
void capture_unchanged(benchmark::State& state) {
    capture(state, false, remote_screen::FrameKind::unchanged);
}

BENCHMARK(x11_copy)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(capture_whole)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(capture_unchanged)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
