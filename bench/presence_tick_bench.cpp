// CPU of one presence tick on a busy desktop: 300 top-level windows of 60 programs (games,
// catalog apps, unknown tools, a browser), icons and product names from the caches after the
// first tick, and a playing media session. The worker runs a tick every 1.8 s, so the target
// is at most 5 ms of CPU per tick.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "desktop/startup.hpp"
#include "presence/worker.hpp"
#include "shell/app.hpp"
#include "sim/sim_desktop.hpp"

namespace {

using namespace zm;

constexpr int PROGRAMS = 60;
constexpr int WINDOWS_PER_PROGRAM = 5;
constexpr const char* KNOWN[] = {"cs2.exe",    "dota2.exe",   "code.exe",
                                 "cursor.exe", "spotify.exe", "firefox.exe"};

void lay_out_desktop(sim::SimDesktop& desktop) {
    std::vector<platform::WindowFacts> windows;
    std::vector<platform::ProcessFacts> processes;
    for (int p = 0; p < PROGRAMS; ++p) {
        const std::string exe =
            p < static_cast<int>(std::size(KNOWN)) ? KNOWN[p] : "tool" + std::to_string(p) + ".exe";
        const auto pid = static_cast<std::uint32_t>(1000 + p);
        processes.push_back({pid, "/opt/apps/" + exe, exe, 0});
        desktop.program_info.set_product_name("/opt/apps/" + exe, "Tool " + std::to_string(p));
        desktop.program_info.set_icon(
            "/opt/apps/" + exe,
            {32, 32, std::vector<std::uint8_t>(32 * 32 * 4, static_cast<std::uint8_t>(p)), std::nullopt});
        for (int w = 0; w < WINDOWS_PER_PROGRAM; ++w) {
            platform::WindowFacts facts;
            facts.id = static_cast<platform::WindowId>(p * WINDOWS_PER_PROGRAM + w + 1);
            facts.pid = pid;
            facts.title = "document " + std::to_string(w) + " - project " + std::to_string(p) + " - " + exe;
            facts.tool_window = w == 4;
            windows.push_back(std::move(facts));
        }
    }
    desktop.desktop_windows.set_windows(std::move(windows));
    desktop.desktop_windows.set_foreground(WINDOWS_PER_PROGRAM * 2 + 1);  // an editor window
    desktop.processes.set_processes(std::move(processes));
    desktop.media_sessions.set_players({{"Spotify.exe", "Song", "Band", true, std::nullopt}}, 0);
}

void presence_tick_300_windows(benchmark::State& state) {
    sim::SimDesktop desktop;
    auto app = desktop::build_application(desktop.services(), desktop.platform());
    lay_out_desktop(desktop);
    app->presence().config.set({.enabled = true, .allowed_apps = {}, .hidden_apps = {}, .custom_rules = {}});
    presence::presence_tick(*app);  // fills the caches, as the first tick after start-up does
    for (auto _ : state) presence::presence_tick(*app);
    state.counters["windows"] = PROGRAMS * WINDOWS_PER_PROGRAM;
    app->runtime().stop();
}
BENCHMARK(presence_tick_300_windows)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
