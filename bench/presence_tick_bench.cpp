// CPU of one presence tick on a busy desktop. The worker runs a tick every 1.8 s, so the target
// is at most 5 ms of CPU per tick.
// - 300 simulated top-level windows of 60 programs (games, catalog apps, unknown tools, a
//   browser), icons and product names from the caches after the first tick, and a playing media
//   session: the cost of the core.
// - 50 real X windows of this process with titles, pids and icons, read through the Linux
//   services (EWMH or the window tree, /proc, the session bus's locker and players where there is
//   one): the cost of a real desktop. Needs an X display; scripts/bench.sh starts one.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/startup.hpp"
#include "platform/linux/linux_desktop.hpp"
#include "presence/worker.hpp"
#include "shell/app.hpp"
#include "sim/sim_desktop.hpp"

// Last: Xlib's macros (None, Status, CursorShape) would clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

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

constexpr int X_WINDOWS = 50;
constexpr unsigned long X_ICON_EDGE = 32;

// Top-level windows of this process on the display, named and marked as a toolkit would.
class OwnXWindows {
public:
    explicit OwnXWindows(Display* display) : display_(display) {}
    ~OwnXWindows() {
        for (const Window window : windows_) XDestroyWindow(display_, window);
        XCloseDisplay(display_);
    }
    OwnXWindows(const OwnXWindows&) = delete;
    OwnXWindows& operator=(const OwnXWindows&) = delete;

    void show(int count) {
        const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
        const Atom net_wm_name = XInternAtom(display_, "_NET_WM_NAME", False);
        const Atom net_wm_pid = XInternAtom(display_, "_NET_WM_PID", False);
        const Atom net_wm_icon = XInternAtom(display_, "_NET_WM_ICON", False);
        const long pid = ::getpid();
        std::vector<long> icon{static_cast<long>(X_ICON_EDGE), static_cast<long>(X_ICON_EDGE)};
        icon.resize(2 + X_ICON_EDGE * X_ICON_EDGE, 0xff3366cc);
        for (int i = 0; i < count; ++i) {
            const Window window =
                XCreateSimpleWindow(display_, DefaultRootWindow(display_), 10 * i, 10 * i, 320, 200, 0, 0, 0);
            const std::string title = "document " + std::to_string(i) + " - project - Bench";
            XStoreName(display_, window, title.c_str());
            XChangeProperty(display_, window, net_wm_name, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(title.data()),
                            static_cast<int>(title.size()));
            XChangeProperty(display_, window, net_wm_pid, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&pid), 1);
            XChangeProperty(display_, window, net_wm_icon, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(icon.data()),
                            static_cast<int>(icon.size()));
            XMapWindow(display_, window);
            windows_.push_back(window);
        }
        XSync(display_, False);
    }

private:
    Display* display_;
    std::vector<Window> windows_;
};

std::size_t own_windows(const platform::DesktopWindows& windows) {
    std::size_t mine = 0;
    for (const auto& w : windows.list()) mine += w.pid == static_cast<std::uint32_t>(::getpid()) && w.visible;
    return mine;
}

void presence_tick_50_x_windows(benchmark::State& state) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        state.SkipWithError("needs an X display (scripts/bench.sh starts one)");
        return;
    }
    OwnXWindows own(display);
    own.show(X_WINDOWS);

    sim::SimDesktop desktop;
    platform::LinuxDesktop linux_desktop;
    const platform::PlatformServices services =
        linux_desktop.services(desktop.clock, platform::detached_screen());
    // The window manager takes the windows on a moment after they are mapped.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (own_windows(services.windows) < X_WINDOWS && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (own_windows(services.windows) < X_WINDOWS) {
        state.SkipWithError("the windows did not appear");
        return;
    }

    auto app = desktop::build_application(desktop.services(), services);
    // This program is unknown to the catalogs: allowed, so that its activity is chosen and shared.
    app->presence().config.set({.enabled = true,
                                .allowed_apps = {"zolmar-bench-presence-tick"},
                                .hidden_apps = {},
                                .custom_rules = {}});
    presence::presence_tick(*app);
    if (app->presence().detected_apps.get().empty()) {
        state.SkipWithError("the windows were not detected");
        return;
    }
    for (auto _ : state) presence::presence_tick(*app);
    state.counters["windows"] = static_cast<double>(own_windows(services.windows));
    app->runtime().stop();
}
BENCHMARK(presence_tick_50_x_windows)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
