// CPU of one presence tick on a busy desktop. The worker runs a tick every 1.8 s, so the target
// is at most 5 ms of CPU per tick, judged on the median of five rounds run in random order.
// - 300 simulated top-level windows of 60 programs (games, catalog apps, unknown tools, a
//   browser), icons and product names from the caches after the first tick, and a playing media
//   session: the cost of the core alone, this process only, no X at all.
// - Real X windows with titles, pids and icons, read through the Linux services (EWMH, /proc,
//   desktop entries, the session bus's screen locker and media players): the cost of a real
//   desktop, counted whole: this process, the X server and the session bus (its daemon and the
//   peers the tick calls) together; the X server is the process at the other end of an X
//   connection, and a run that cannot find it ends at once. 50 windows of one program, and 300 windows of 150 programs,
//   more programs than the product-name and icon caches hold, so that they empty themselves
//   as ticks go. Beside each, the same facts read by a bare scan (one pipelined round of window
//   properties, /proc per window) as the floor.
// Needs an X display with a window manager and a session bus; scripts/bench.sh starts them,
// and this program starts the bus peers a desktop has (a screen locker and a playing player).
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.hpp"
#include "percentiles.hpp"
#include "platform/linux/linux_desktop.hpp"
#include "presence/presence_state.hpp"
#include "presence/worker.hpp"
#include "process_cpu.hpp"
#include "shell/app.hpp"
#include "sim/sim_desktop.hpp"
#include "verdict.hpp"

// Last: Xlib's macros (None, Status, CursorShape) would clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

extern char** environ;

namespace {

using namespace zm;

constexpr int PROGRAMS = 60;
constexpr int WINDOWS_PER_PROGRAM = 5;
constexpr const char* KNOWN[] = {"cs2.exe",    "dota2.exe",   "code.exe",
                                 "cursor.exe", "spotify.exe", "firefox.exe"};

double own_cpu_ms() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// CPU milliseconds per tick (or per bare scan) of each round of a case.
struct CaseRounds {
    std::vector<double> tick;       // whole: this process, the X server, the bus
    std::vector<double> x_server;   // of which the X server
    std::vector<double> bus;        // of which the bus daemon and its peers
    std::vector<double> bare_scan;  // the floor, whole as well
};
std::map<std::string, CaseRounds> g_rounds;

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
    auto app = app::build_application(desktop.services(), desktop.platform());
    lay_out_desktop(desktop);
    app->state<presence::PresenceState>().config.set(
        {.enabled = true, .allowed_apps = {}, .hidden_apps = {}, .custom_rules = {}});
    presence::presence_tick(*app);  // fills the caches, as the first tick after start-up does
    const double before = own_cpu_ms();
    for (auto _ : state) presence::presence_tick(*app);
    const double per_tick = (own_cpu_ms() - before) / static_cast<double>(state.iterations());
    g_rounds["300 simulated windows of 60 programs, no X (this process only)"].tick.push_back(per_tick);
    state.counters["cpu_ms"] = per_tick;
    state.counters["windows"] = PROGRAMS * WINDOWS_PER_PROGRAM;
    app->runtime().stop();
}
// Fixed counts here and below: a count Google Benchmark searched for would run each function more
// than once a round, and every run records a round.
BENCHMARK(presence_tick_300_windows)->Unit(benchmark::kMillisecond)->Iterations(300);

// The other processes a tick's work lands in.
struct Others {
    std::optional<pid_t> x_server;
    std::vector<pid_t> bus;  // the bus daemon and the peers of this program
};
Others g_others;

// The bus peers a desktop has, in a process of their own: a screen locker that is not showing
// and a media player that is playing.
constexpr const char* PEER_XML = R"XML(<node>
  <interface name="org.freedesktop.ScreenSaver"><method name="GetActive"><arg type="b" direction="out"/></method></interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
  </interface>
</node>)XML";

[[noreturn]] void serve_bus_peers() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(PEER_XML, nullptr);
    if (!bus || !node) _exit(1);
    static const GDBusInterfaceVTable locker{
        .method_call = [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                          GDBusMethodInvocation* invocation,
                          gpointer) { g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE)); },
        .get_property = nullptr,
        .set_property = nullptr,
        .padding = {}};
    static const GDBusInterfaceVTable player{
        .method_call = nullptr,
        .get_property = [](GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                           gpointer) -> GVariant* {
            if (std::string_view(name) == "PlaybackStatus") return g_variant_new_string("Playing");
            GVariantBuilder metadata;
            g_variant_builder_init(&metadata, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&metadata, "{sv}", "xesam:title", g_variant_new_string("Song"));
            const char* artists[] = {"Band", nullptr};
            g_variant_builder_add(&metadata, "{sv}", "xesam:artist", g_variant_new_strv(artists, -1));
            return g_variant_builder_end(&metadata);
        },
        .set_property = nullptr,
        .padding = {}};
    g_dbus_connection_register_object(bus, "/org/freedesktop/ScreenSaver", node->interfaces[0], &locker, nullptr,
                                      nullptr, nullptr);
    g_dbus_connection_register_object(bus, "/org/mpris/MediaPlayer2", node->interfaces[1], &player, nullptr,
                                      nullptr, nullptr);
    for (const char* name : {"org.freedesktop.ScreenSaver", "org.mpris.MediaPlayer2.benchplayer"}) {
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", name, 4u /* do not queue */), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
            nullptr, nullptr);
        if (!reply) _exit(1);
        g_variant_unref(reply);
    }
    // Told the parent it may go on.
    std::printf("ready\n");
    std::fflush(stdout);
    g_main_loop_run(g_main_loop_new(nullptr, FALSE));
    _exit(0);
}

// The pid of a bus name's owner, as the bus daemon tells it.
std::optional<pid_t> owner_pid(GDBusConnection* bus, const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
        g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!reply) return std::nullopt;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return static_cast<pid_t>(pid);
}

// The parent of a process, 0 when it is gone.
pid_t parent_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    pid_t parent = 0;
    if (close != std::string::npos) std::istringstream(text.substr(close + 4)) >> parent;  // after ") S "
    return parent;
}

// The session bus of this run: the bus daemon started by one of this program's ancestors (the
// session runner scripts/bench.sh starts it under), as that runner starts it beside the program.
std::optional<pid_t> bus_daemon_pid() {
    std::vector<pid_t> ancestors;
    for (pid_t p = ::getppid(); p > 1; p = parent_of(p)) ancestors.push_back(p);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream file(entry.path() / "comm");
        std::string comm;
        std::getline(file, comm);
        if (comm != "dbus-daemon" && comm != "dbus-broker") continue;
        const auto pid = static_cast<pid_t>(std::stol(name));
        if (std::ranges::find(ancestors, parent_of(pid)) != ancestors.end()) return pid;
    }
    return std::nullopt;
}

pid_t g_peer = -1;

// Starts the peers and finds the X server and the bus daemon; says what it could not find. Without
// the X server the real-window ticks cannot be counted whole: main ends the run.
void find_others() {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        int fds[2];
        if (::pipe(fds) == 0) {
            g_peer = ::fork();
            if (g_peer == 0) {
                // Never left holding the names on the bus should this program end early.
                ::prctl(PR_SET_PDEATHSIG, SIGTERM);
                ::dup2(fds[1], STDOUT_FILENO);
                ::close(fds[0]);
                serve_bus_peers();
            }
            ::close(fds[1]);
            char ready[8] = {};
            (void)!::read(fds[0], ready, sizeof ready - 1);
            ::close(fds[0]);
            if (std::string_view(ready) != "ready\n") std::fprintf(stderr, "the bus peers did not start\n");
        }
        if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            if (const auto peer = owner_pid(bus, "org.freedesktop.ScreenSaver")) g_others.bus.push_back(*peer);
            g_object_unref(bus);
        }
        if (const auto daemon = bus_daemon_pid())
            g_others.bus.push_back(*daemon);
        else
            std::fprintf(stderr, "the session bus daemon was not found: its CPU is not counted\n");
    } else {
        std::fprintf(stderr, "no session bus: the real-window cases run without one, unlike a desktop\n");
    }
    // The server is the process at the other end of this program's own X connection, however it
    // was started (a display number given, or chosen with -displayfd).
    if (Display* display = XOpenDisplay(nullptr)) {
        g_others.x_server = bench::peer_pid(ConnectionNumber(display));
        XCloseDisplay(display);
    }
}

// CPU so far of this process, the X server and the bus, in milliseconds.
struct Spent {
    double own = 0, x_server = 0, bus = 0;
    static Spent now() {
        return {own_cpu_ms(), g_others.x_server ? bench::cpu_ms_of(*g_others.x_server) : 0.0,
                bench::cpu_ms_of(g_others.bus)};
    }
};

// Runs `one` for every iteration and records the whole CPU per iteration.
template <class F>
void count_whole(benchmark::State& state, std::vector<double>& whole, std::vector<double>* x_server,
                 std::vector<double>* bus, F one) {
    const Spent before = Spent::now();
    for (auto _ : state) one();
    const Spent after = Spent::now();
    const auto n = static_cast<double>(state.iterations());
    const double x = (after.x_server - before.x_server) / n;
    const double b = (after.bus - before.bus) / n;
    whole.push_back((after.own - before.own) / n + x + b);
    if (x_server) x_server->push_back(x);
    if (bus) bus->push_back(b);
    state.counters["whole_cpu_ms"] = whole.back();
    state.counters["x_server_cpu_ms"] = x;
    state.counters["bus_cpu_ms"] = b;
}

constexpr unsigned long X_ICON_EDGE = 32;

// Programs that own windows: this one, or as many sleeping copies of a small program under names
// of their own, so that each is a program of its own to /proc and the desktop entries.
class Programs {
public:
    explicit Programs(int count) {
        if (count <= 1) {
            pids_.push_back(::getpid());
            return;
        }
        std::error_code error;
        folder_ = std::filesystem::temp_directory_path() / ("zolmar-bench-programs-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_, error);
        for (int i = 0; i < count; ++i) {
            const auto path = folder_ / ("benchtool" + std::to_string(i));
            std::filesystem::copy_file("/bin/sleep", path, std::filesystem::copy_options::overwrite_existing, error);
            const std::string file = path.string();
            const char* argv[] = {file.c_str(), "600", nullptr};
            pid_t pid = -1;
            if (error || posix_spawn(&pid, file.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
                break;
            pids_.push_back(pid);
        }
    }
    ~Programs() {
        for (const pid_t pid : pids_)
            if (pid != ::getpid()) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        std::error_code error;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, error);
    }
    Programs(const Programs&) = delete;
    Programs& operator=(const Programs&) = delete;
    const std::vector<pid_t>& pids() const { return pids_; }

private:
    std::filesystem::path folder_;
    std::vector<pid_t> pids_;
};

// Top-level windows on the display, named and marked as a toolkit would, spread over programs.
class XWindows {
public:
    explicit XWindows(Display* display) : display_(display) {}
    ~XWindows() {
        for (const Window window : windows_) XDestroyWindow(display_, window);
        XCloseDisplay(display_);
    }
    XWindows(const XWindows&) = delete;
    XWindows& operator=(const XWindows&) = delete;

    void show(int count, const std::vector<pid_t>& pids) {
        const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
        const Atom net_wm_name = XInternAtom(display_, "_NET_WM_NAME", False);
        const Atom net_wm_pid = XInternAtom(display_, "_NET_WM_PID", False);
        const Atom net_wm_icon = XInternAtom(display_, "_NET_WM_ICON", False);
        std::vector<long> icon{static_cast<long>(X_ICON_EDGE), static_cast<long>(X_ICON_EDGE)};
        icon.resize(2 + X_ICON_EDGE * X_ICON_EDGE, 0xff3366cc);
        for (int i = 0; i < count; ++i) {
            const long pid = pids[static_cast<std::size_t>(i) % pids.size()];
            const Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), (3 * i) % 1500,
                                                      (2 * i) % 800, 320, 200, 0, 0, 0);
            const std::string title = "document " + std::to_string(i) + " - project - Bench";
            XStoreName(display_, window, title.c_str());
            XChangeProperty(display_, window, net_wm_name, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(title.data()),
                            static_cast<int>(title.size()));
            XChangeProperty(display_, window, net_wm_pid, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&pid), 1);
            icon[2] = 0xff000000 | i;  // a picture of its own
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

std::size_t visible_windows(const platform::DesktopWindows& windows) {
    std::size_t visible = 0;
    for (const auto& w : windows.list()) visible += w.visible;
    return visible;
}

// A display showing exactly `windows` windows of `programs` programs, or the reason it cannot.
struct XDesktop {
    XDesktop(int windows, int programs) : programs_(programs) {
        Display* display = XOpenDisplay(nullptr);
        if (!display) {
            error = "needs an X display (scripts/bench.sh starts one)";
            return;
        }
        if (static_cast<int>(programs_.pids().size()) != std::max(programs, 1)) {
            XCloseDisplay(display);
            error = "the programs did not start";
            return;
        }
        shown_ = std::make_unique<XWindows>(display);
        shown_->show(windows, programs_.pids());
        services.emplace(linux_desktop.services(desktop.clock, platform::detached_screen()));
        // The window manager takes the windows on a moment after they are mapped, and lets the
        // windows of the case before go.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::size_t seen = 0;
        while ((seen = visible_windows(services->windows)) != static_cast<std::size_t>(windows) &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (seen != static_cast<std::size_t>(windows))
            error = "the display shows " + std::to_string(seen) + " windows, not " + std::to_string(windows);
    }

    std::string error;
    sim::SimDesktop desktop;
    platform::LinuxDesktop linux_desktop;
    std::optional<platform::PlatformServices> services;

private:
    Programs programs_;
    std::unique_ptr<XWindows> shown_;
};

std::string case_name(int windows, int programs) {
    return std::to_string(windows) + " X windows of " + std::to_string(programs) + " program" +
           (programs == 1 ? "" : "s") + ", counted whole (this process, the X server, the bus)";
}

// The desktop of a case named by the benchmark's arguments (windows, programs); null after
// marking the benchmark skipped when it cannot be shown.
std::unique_ptr<XDesktop> show_case(benchmark::State& state) {
    auto shown = std::make_unique<XDesktop>(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (shown->error.empty()) return shown;
    state.SkipWithError(shown->error.c_str());
    return nullptr;
}

void presence_tick_x_windows(benchmark::State& state) {
    const int windows = static_cast<int>(state.range(0));
    const int programs = static_cast<int>(state.range(1));
    const auto shown = show_case(state);
    if (!shown) return;
    auto app = app::build_application(shown->desktop.services(), *shown->services);
    // The programs are unknown to the catalogs: allowed, so that an activity is chosen and shared.
    std::vector<std::string> allowed{"zolmar-bench-presence-tick"};
    for (int i = 0; i < programs; ++i) allowed.push_back("benchtool" + std::to_string(i));
    allowed.resize(std::min<std::size_t>(allowed.size(), 120));
    app->state<presence::PresenceState>().config.set(
        {.enabled = true, .allowed_apps = allowed, .hidden_apps = {}, .custom_rules = {}});
    presence::presence_tick(*app);
    if (app->state<presence::PresenceState>().detected_apps.get().empty()) {
        state.SkipWithError("the windows were not detected");
        return;
    }
    CaseRounds& rounds = g_rounds[case_name(windows, programs)];
    count_whole(state, rounds.tick, &rounds.x_server, &rounds.bus, [&] { presence::presence_tick(*app); });
    state.counters["detected"] =
        static_cast<double>(app->state<presence::PresenceState>().detected_apps.get().size());
    app->runtime().stop();
}
BENCHMARK(presence_tick_x_windows)->Args({50, 1})->Args({300, 150})->Unit(benchmark::kMillisecond)->Iterations(200);

// The floor of the same facts: the window list, the eight properties and the attributes of every
// window in one pipelined round, the active window, and each window's program from /proc, with
// nothing kept and nothing decided.
std::size_t bare_scan(xcb_connection_t* c, xcb_window_t root, const std::vector<xcb_atom_t>& atoms) {
    enum { CLIENT_LIST, ACTIVE, CURRENT_DESKTOP, PID, NAME, STATE, DESKTOP, TYPE, WM_STATE };
    const auto ask = [&](xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
        return xcb_get_property(c, 0, window, name, type, 0, 1 << 16);
    };
    const auto take = [&](xcb_get_property_cookie_t cookie) {
        return std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>(
            xcb_get_property_reply(c, cookie, nullptr), &std::free);
    };
    const auto desktop = take(ask(root, atoms[CURRENT_DESKTOP], XCB_ATOM_CARDINAL));
    const auto list = take(ask(root, atoms[CLIENT_LIST], XCB_ATOM_WINDOW));
    if (!list) return 0;
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
    const auto count = static_cast<std::size_t>(xcb_get_property_value_length(list.get())) / 4;
    struct Asked {
        xcb_get_property_cookie_t props[8];
        xcb_get_window_attributes_cookie_t attributes;
    };
    std::vector<Asked> asked(count);
    for (std::size_t i = 0; i < count; ++i) {
        const xcb_window_t w = windows[i];
        asked[i] = {{ask(w, atoms[PID], XCB_ATOM_CARDINAL), ask(w, atoms[NAME], XCB_GET_PROPERTY_TYPE_ANY),
                     ask(w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY), ask(w, atoms[STATE], XCB_ATOM_ATOM),
                     ask(w, atoms[WM_STATE], atoms[WM_STATE]), ask(w, atoms[DESKTOP], XCB_ATOM_CARDINAL),
                     ask(w, atoms[TYPE], XCB_ATOM_ATOM), ask(w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW)},
                    xcb_get_window_attributes(c, w)};
    }
    std::size_t facts = desktop ? 1 : 0;
    for (auto& a : asked) {
        std::uint32_t pid = 0;
        for (int p = 0; p < 8; ++p) {
            const auto reply = take(a.props[p]);
            if (p == 0 && reply && xcb_get_property_value_length(reply.get()) >= 4)
                pid = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
            facts += reply != nullptr;
        }
        std::free(xcb_get_window_attributes_reply(c, a.attributes, nullptr));
        const std::string dir = "/proc/" + std::to_string(pid);
        std::error_code error;
        facts += !std::filesystem::read_symlink(dir + "/exe", error).empty();
        std::ifstream statm(dir + "/statm");
        std::uint64_t size = 0;
        facts += static_cast<bool>(statm >> size);
    }
    const auto active = take(ask(root, atoms[ACTIVE], XCB_ATOM_WINDOW));
    return facts + (active != nullptr);
}

void bare_x_scan(benchmark::State& state) {
    const int windows = static_cast<int>(state.range(0));
    const int programs = static_cast<int>(state.range(1));
    const auto shown = show_case(state);
    if (!shown) return;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::vector<xcb_atom_t> atoms;
    for (const char* name : {"_NET_CLIENT_LIST_STACKING", "_NET_ACTIVE_WINDOW", "_NET_CURRENT_DESKTOP", "_NET_WM_PID",
                             "_NET_WM_NAME", "_NET_WM_STATE", "_NET_WM_DESKTOP", "_NET_WM_WINDOW_TYPE", "WM_STATE"}) {
        auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
        atoms.push_back(reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE});
        std::free(reply);
    }
    std::size_t facts = 0;
    count_whole(state, g_rounds[case_name(windows, programs)].bare_scan, nullptr, nullptr,
                [&] { facts = bare_scan(c, root, atoms); });
    xcb_disconnect(c);
    // Each window's eight properties, its program and its memory, and the desktop and active window.
    if (facts < static_cast<std::size_t>(windows) * 10)
        state.SkipWithError(("the scan read only " + std::to_string(facts) + " facts").c_str());
}
BENCHMARK(bare_x_scan)->Args({50, 1})->Args({300, 150})->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace

int main(int argc, char** argv) {
    // Before any thread: the peers' process is forked from this one.
    find_others();
    if (!g_others.x_server) {
        std::fprintf(stderr, "the X server's process was not found at the other end of an X connection (DISPLAY %s): "
                             "ticks on real windows cannot be counted whole\n",
                     std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "not set");
        if (g_peer > 0) {
            ::kill(g_peer, SIGTERM);
            ::waitpid(g_peer, nullptr, 0);
        }
        return 1;
    }
    std::printf("the X server, counted in every real-window tick: pid %d\n", static_cast<int>(*g_others.x_server));
    bench::initialize_rounds(argc, argv, 5);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_peer > 0) {
        ::kill(g_peer, SIGTERM);
        ::waitpid(g_peer, nullptr, 0);
    }
    bool met = true;
    for (const auto& [name, rounds] : g_rounds) {
        if (!rounds.bare_scan.empty()) {
            std::vector<double> ratio;
            for (std::size_t i = 0; i < std::min(rounds.tick.size(), rounds.bare_scan.size()); ++i)
                ratio.push_back(rounds.tick[i] / rounds.bare_scan[i]);
            std::printf("%s: CPU ms per tick, median round: whole %.2f (X server %.2f, bus %.2f); reference, a bare "
                        "X scan counted whole too: %.2f; tick / bare scan %.2fx (no target)\n",
                        name.c_str(), bench::median_of(rounds.tick), bench::median_of(rounds.x_server),
                        bench::median_of(rounds.bus), bench::median_of(rounds.bare_scan), bench::median_of(ratio));
        }
        met &= bench::verdict({"presence tick CPU, " + name, bench::Bound::at_most, 5, " ms"}, rounds.tick);
    }
    return met ? 0 : 1;
}
