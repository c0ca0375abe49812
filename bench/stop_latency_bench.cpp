// How fast the program stops what a user wants stopped, on the simulated desktop with the real
// core:
// - the kill chord (Ctrl+Alt+Backspace) held during a support session, and during a PC Remote
//   session of the web application: from the chord going down to the main window being told the
//   session was killed ("zm-support-killed", "zm-remote-killed"). The chord is polled every 25 ms,
//   so it is pressed at a random moment of that period. Targets: at most 30 ms at p99 (one period,
//   and the wake-up and teardown after it);
// - PC Remote switched off while a paired phone holds the left button: from the switch-off to the
//   phone reading the server's Close frame, and to the button's release reaching the desktop.
//   Targets: at most 150 ms at p99 for each;
// - the quit routine with the browser bridge listening: from the routine's start to the bridge's
//   port being closed (the bridge says it stopped; a connection is then refused). Its wake-up
//   connection waits at most 50 ms. Target: at most 50 ms at p99.
// Five rounds, the four taking turns at going first; each target is judged on the median round.
//
// Run it in a network namespace of its own (scripts/bench.sh does): the LAN server listens on
// every interface.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "app/quit.hpp"
#include "percentiles.hpp"
#include "platform/input.hpp"
#include "presence/bridge.hpp"
#include "presence/loopback_client.hpp"
#include "presence/presence_state.hpp"
#include "remote/commands.hpp"
#include "remote/config_file.hpp"
#include "remote/lan/phone_client.hpp"
#include "remote/remote_state.hpp"
#include "remote/session.hpp"
#include "remote/snapshot.hpp"
#include "remote_screen/support/session.hpp"
#include "shell/app.hpp"
#include "sim/temp_folder.hpp"
#include "sim/test_app.hpp"
#include "verdict.hpp"

namespace {

using namespace zm;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int ROUNDS = 5;
constexpr int CHORD_TRIALS = 40;
constexpr int SWITCH_OFF_TRIALS = 20;
constexpr int QUIT_TRIALS = 40;
// How long a trial waits for what it measures before it counts as failed.
constexpr auto TRIAL_BOUND = 3s;
constexpr std::uint16_t VK_CONTROL = 0x11, VK_MENU = 0x12, VK_BACK = 0x08;

double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Polls a condition other threads make true; false when the bound passed first.
bool wait_for(const std::function<bool()>& done, std::chrono::microseconds step = 1ms) {
    const auto until = Clock::now() + TRIAL_BOUND;
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

// The simulated desktop's output lines, kept only for the moment the last line holding a given
// text was written: the thread that writes it takes the time, so no polling blurs it.
class LineMoments final : public std::streambuf {
public:
    void watch_for(std::string text) {
        std::lock_guard lock(mutex_);
        text_ = std::move(text);
        seen_.reset();
    }
    std::optional<Clock::time_point> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

protected:
    int_type overflow(int_type c) override {
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        xsputn(&ch, 1);
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::lock_guard lock(mutex_);
        for (const char c : std::string_view(s, static_cast<std::size_t>(n))) {
            if (c != '\n') {
                line_ += c;
                continue;
            }
            if (!text_.empty() && line_.find(text_) != std::string::npos) seen_ = Clock::now();
            line_.clear();
        }
        return n;
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
    std::string line_;
    std::optional<Clock::time_point> seen_;
};

// One figure's trials in one round; a failed trial ends the figure's round.
struct Samples {
    std::vector<double> ms;
    std::string failure;
};

// The core on the simulated desktop with its main window and a data folder of its own.
class Desktop {
public:
    Desktop() {
        shell::Paths paths;
        paths.data_dir = folder.path();
        sim.emplace(nullptr, paths, &output);
        sim->app->loop().call(
            [&] { (void)sim->app->windows().create({.label = "main", .url = {}, .local = true}); });
        remote::load_remote_config_at_startup(app());
    }
    ~Desktop() {
        // A watcher that has not seen its session end yet must not outlive the desktop it polls.
        remote::stop_all_remote_activity(app());
        (void)wait_for([&] { return sim->app.use_count() == 1; });
    }
    App& app() { return *sim->app; }
    sim::SimDesktop& desktop() { return sim->desktop; }

    // Presses the kill chord at a random moment of the watcher's period and returns how long the
    // main window took to hear of it; `start` begins the session.
    std::optional<double> time_kill_chord(const std::function<void()>& start, const std::string& event) {
        desktop().keys.set_held({});
        moments.watch_for("CustomEvent('" + event + "')");
        start();
        std::this_thread::sleep_for(5ms + std::chrono::microseconds(phase_(random_)));
        const auto pressed = Clock::now();
        desktop().keys.set_held({VK_CONTROL, VK_MENU, VK_BACK});
        const bool heard = wait_for([&] { return moments.seen().has_value(); });
        desktop().keys.set_held({});
        if (!heard) return std::nullopt;
        return milliseconds(*moments.seen() - pressed);
    }

private:
    sim::TempFolder folder{"zm_bench_stops"};
    LineMoments moments;
    std::ostream stream{&moments};
    sim::Output output{stream};
    std::optional<sim::TestApp> sim;
    std::mt19937 random_{20261218};
    std::uniform_int_distribution<int> phase_{0, 25'000};
};

Samples support_kill_chord(Desktop& d) {
    Samples out;
    auto& support = d.app().state<remote_screen::support::SupportState>();
    for (int i = 0; i < CHORD_TRIALS; ++i) {
        const auto ms = d.time_kill_chord(
            [&] {
                if (auto started = remote_screen::support::start_support_session(d.app(), "Helper"); !started)
                    out.failure = "the support session did not start: " + started.error();
            },
            "zm-support-killed");
        if (!out.failure.empty()) return out;
        if (!ms || support.active) {
            out.failure = "the kill chord did not end the support session";
            return out;
        }
        out.ms.push_back(*ms);
    }
    return out;
}

Samples remote_kill_chord(Desktop& d) {
    Samples out;
    auto& remote = d.app().state<remote::RemoteState>();
    for (int i = 0; i < CHORD_TRIALS; ++i) {
        const auto ms = d.time_kill_chord(
            [&] {
                (void)remote::remote_set_enabled(d.app(), "main", true);
                (void)remote::remote_session_state(d.app(), "main", true);
            },
            "zm-remote-killed");
        if (!ms || remote.session_active || remote::remote_usable(remote)) {
            out.failure = "the kill chord did not end the PC Remote session";
            return out;
        }
        out.ms.push_back(*ms);
    }
    return out;
}

// Switching PC Remote off while a paired phone holds the left button: the phone's Close frame
// and the button's release on the desktop, each timed from the switch-off.
struct SwitchOff {
    Samples close_frame;
    Samples released;
};

void switch_off_once(Desktop& d, SwitchOff& out) {
    using remote::lan::testing::Phone;
    auto& remote = d.app().state<remote::RemoteState>();
    (void)remote::remote_set_enabled(d.app(), "main", true);
    (void)remote::remote_set_lan(d.app(), "main", true);
    const OrderedJson lan = remote::build_remote_snapshot(d.app())["lan"];
    if (!lan.is_object()) {
        out.close_frame.failure = "the LAN server did not start";
        return;
    }
    Phone phone(lan["port"].get<std::uint16_t>());
    if (phone.pair_with_token(lan["token"]).size() != 7) {
        out.close_frame.failure = "the phone was not paired";
        return;
    }
    phone.send(Json{{"t", "mouse_down"}, {"button", "left"}, {"req_id", 1}});
    const auto reply = phone.next();
    if (!reply || reply->value("t", "") != "reply") {
        out.close_frame.failure = "the phone's mouse_down was not answered";
        return;
    }
    auto& input = d.desktop().input;
    input.clear();
    // Shared with the hook, which the sink may still call after a trial that gave up has returned.
    const auto released = std::make_shared<std::atomic<Clock::rep>>(0);
    input.on_next_send([released] { *released = Clock::now().time_since_epoch().count(); });

    // The reader's start-up is not the server's time: the clock starts once the reader runs.
    std::atomic<bool> reading{false};
    std::thread reader([&] {
        reading = true;
        (void)phone.closed_within(TRIAL_BOUND);
    });
    while (!reading) std::this_thread::yield();
    const auto off = Clock::now();
    (void)remote::remote_set_enabled(d.app(), "main", false);
    reader.join();
    const bool let_go = wait_for([&] { return *released != 0; });
    input.on_next_send({});

    const auto close_at = phone.close_frame_at();
    if (!close_at) {
        out.close_frame.failure = "the phone got no Close frame";
        return;
    }
    bool left_up = false;
    for (const auto& batch : input.batches())
        for (const platform::InputRecord& record : batch)
            if (const auto* mouse = std::get_if<platform::MouseInput>(&record))
                left_up = left_up || (mouse->flags & platform::MOUSEEVENTF_LEFTUP) != 0;
    if (!let_go || !left_up) {
        out.released.failure = "the held button was not released";
        return;
    }
    if (!wait_for([&] { return remote.lan.clients == 0; })) {
        out.close_frame.failure = "the phone still counts as a client";
        return;
    }
    out.close_frame.ms.push_back(milliseconds(*close_at - off));
    out.released.ms.push_back(milliseconds(Clock::time_point(Clock::duration(released->load())) - off));
}

SwitchOff switch_off_with_phone(Desktop& d) {
    SwitchOff out;
    for (int i = 0; i < SWITCH_OFF_TRIALS && out.close_frame.failure.empty() && out.released.failure.empty();
         ++i)
        switch_off_once(d, out);
    // A failed trial ends both figures' round: neither has a whole round to show.
    if (out.close_frame.failure.empty() != out.released.failure.empty()) {
        const std::string why = "a trial failed: " + out.close_frame.failure + out.released.failure;
        out.close_frame.failure = out.released.failure = why;
    }
    return out;
}

// Each trial a fresh application in this process, since presence, once stopped, stays stopped for
// its application.
Samples quit_with_bridge() {
    Samples out;
    for (int i = 0; i < QUIT_TRIALS; ++i) {
        sim::TestApp sim;
        auto& presence = sim.app->state<presence::PresenceState>();
        presence::start_presence_bridge(*sim.app);
        const std::uint16_t port = presence.bridge_port;
        // A request answered: the bridge's thread is at its accept.
        if (port == 0 ||
            presence::testing::round_trip(port, "GET /presence/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                .empty()) {
            out.failure = "the bridge did not answer";
            return out;
        }
        std::atomic<bool> go{false};
        std::optional<Clock::time_point> closed;
        std::thread watcher([&] {
            while (!go) std::this_thread::yield();
            if (wait_for([&] { return !presence.bridge_running; }, 50us)) closed = Clock::now();
        });
        const auto start = Clock::now();
        go = true;
        app::quit_app(*sim.app);
        watcher.join();
        if (!closed || presence::testing::LoopbackClient(port).connected()) {
            out.failure = "the bridge's port still takes connections";
            return out;
        }
        out.ms.push_back(milliseconds(*closed - start));
    }
    return out;
}

// A figure's p50 and p99 per round.
struct Figure {
    std::string name;
    std::vector<double> p50;
    std::vector<double> p99;
    bool failed = false;

    void add(int round, const Samples& samples) {
        if (!samples.failure.empty() || samples.ms.empty()) {
            std::printf("round %d: %s: %s\n", round, name.c_str(),
                        samples.ms.empty() && samples.failure.empty() ? "no trial ran" : samples.failure.c_str());
            failed = true;
            return;
        }
        const auto p = bench::percentiles_of(samples.ms);
        std::printf("round %d: %s: p50 %.2f ms, p99 %.2f ms, worst %.2f ms of %zu\n", round, name.c_str(),
                    p.p50, p.p99, std::ranges::max(samples.ms), samples.ms.size());
        p50.push_back(p.p50);
        p99.push_back(p.p99);
    }
    void print_p50() const {
        std::printf("%s: p50 %.2f ms (median of %zu rounds)\n", name.c_str(), bench::median_of(p50),
                    p50.size());
    }
    // A trial that never saw its event is a stop that did not happen: missed, whatever the other
    // rounds say.
    bool verdict(double limit_ms) const {
        if (failed) {
            std::printf("target: %s at p99 at most %.2f ms: a trial failed (its round says why): MISSED\n",
                        name.c_str(), limit_ms);
            return false;
        }
        return bench::verdict({name + " at p99", bench::Bound::at_most, limit_ms, " ms"}, p99);
    }
};

}  // namespace

int main() {
    Desktop desktop;
    Figure support{"kill chord to the support session's end"};
    Figure remote{"kill chord to the PC Remote session's end"};
    Figure close_frame{"switch-off to the phone's Close frame"};
    Figure released{"switch-off to the held button's release"};
    Figure quit{"quit to the bridge's port closed"};
    const std::vector<std::function<void(int)>> turns{
        [&](int r) { support.add(r, support_kill_chord(desktop)); },
        [&](int r) { remote.add(r, remote_kill_chord(desktop)); },
        [&](int r) {
            const SwitchOff s = switch_off_with_phone(desktop);
            close_frame.add(r, s.close_frame);
            released.add(r, s.released);
        },
        [&](int r) { quit.add(r, quit_with_bridge()); },
    };
    for (int r = 0; r < ROUNDS; ++r)
        for (std::size_t t = 0; t < turns.size(); ++t) turns[(r + t) % turns.size()](r + 1);

    for (const Figure* f : {&support, &remote, &close_frame, &released, &quit}) f->print_p50();
    bool met = support.verdict(30);
    met = remote.verdict(30) && met;
    met = close_frame.verdict(150) && met;
    met = released.verdict(150) && met;
    met = quit.verdict(50) && met;
    return met ? 0 : 1;
}
