#include "remote/macro_runner.hpp"

#include <cstdio>
#include <system_error>
#include <thread>

#include "remote/remote_state.hpp"
#include "remote/session.hpp"
#include "shell/app.hpp"

namespace zm::remote {
namespace {

using std::chrono::milliseconds;

// Waits are tested for a stop between slices; the run signal also cuts a slice short.
constexpr milliseconds DELAY_SLICE{50};
constexpr milliseconds DECK_SLICE{25};

struct DeckTiming {
    milliseconds hold;        // a key held down, and the pause after it
    milliseconds menu_pause;  // after the menu key went down (hold) or came up (tap)
};

DeckTiming deck_timing(std::string_view speed) {
    if (speed == "fast") return {milliseconds(20), milliseconds(40)};
    if (speed == "safe") return {milliseconds(60), milliseconds(100)};
    return {milliseconds(35), milliseconds(60)};
}

std::string_view direction_key(char letter, bool arrows) {
    switch (letter) {
        case 'U':
            return arrows ? "up" : "w";
        case 'D':
            return arrows ? "down" : "s";
        case 'L':
            return arrows ? "left" : "a";
        case 'R':
            return arrows ? "right" : "d";
        default:
            return {};
    }
}

bool out_of_time(const RunClock& clock) {
    return clock.elapsed() > MAX_RUN_TIME;
}

// Waits `total` in slices, testing before each; false when the run ended meanwhile.
bool wait_in_slices(RunClock& clock, milliseconds total, milliseconds slice, bool budgeted) {
    for (milliseconds left = total; left > milliseconds::zero();) {
        if (clock.stopped() || (budgeted && out_of_time(clock))) return false;
        const milliseconds part = std::min(slice, left);
        clock.wait(part);
        left -= part;
    }
    return true;
}

}  // namespace

SignalledRunClock::SignalledRunClock(std::shared_ptr<RunSignal> signal, std::uint64_t start_generation)
    : signal_(std::move(signal)),
      start_generation_(start_generation),
      started_(std::chrono::steady_clock::now()) {}

bool SignalledRunClock::stopped() const {
    return signal_->stopped(start_generation_);
}

milliseconds SignalledRunClock::elapsed() const {
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started_);
}

void SignalledRunClock::wait(milliseconds duration) {
    (void)signal_->sleep_unless_stopped(start_generation_, duration);
}

std::optional<RunPlan> find_action_by_id(std::span<const GameDeck> decks, std::string_view id,
                                         std::string_view directions) {
    for (const GameDeck& deck : decks) {
        for (const DeckAction& action : deck.actions) {
            if (action.id != id) continue;
            if (!action.steps.empty()) return StepsPlan{action.steps};
            return DirectionPlan{action.code, deck.menu_key, deck.menu_mode, deck.speed,
                                 std::string(directions)};
        }
    }
    return std::nullopt;
}

void run_macro_steps(std::span<const MacroStep> steps, Injector& injector, bool virtual_device,
                     RunClock& clock) {
    for (const MacroStep& step : steps.first(std::min(steps.size(), MAX_RUN_STEPS))) {
        if (clock.stopped() || out_of_time(clock)) return;
        std::visit(
            [&](const auto& s) {
                using S = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<S, ComboStep>) {
                    // A refused or blocked combination is simply skipped.
                    (void)injector.send_key_combo(s.keys, virtual_device);
                } else if constexpr (std::is_same_v<S, KeyStep>) {
                    (void)injector.send_key_with_modifiers(s.key, {}, virtual_device);
                } else if constexpr (std::is_same_v<S, TextStep>) {
                    injector.type_text(s.text, virtual_device);
                } else {
                    const milliseconds delay(std::min<std::uint64_t>(s.ms, MAX_DELAY.count()));
                    (void)wait_in_slices(clock, delay, DELAY_SLICE, true);
                }
            },
            step);
    }
}

void run_direction_sequence(const DirectionPlan& plan, Injector& injector, bool virtual_device,
                            RunClock& clock) {
    const DeckTiming timing = deck_timing(plan.speed);
    auto press = [&](std::string_view key, bool down) {
        injector.send_key_by_name(key, down, virtual_device);
    };
    auto wait = [&](milliseconds ms) { return wait_in_slices(clock, ms, DECK_SLICE, false); };

    const bool hold = plan.menu_key && plan.menu_mode == "hold";
    const bool tap = plan.menu_key && plan.menu_mode == "tap";
    if (tap) {
        press(*plan.menu_key, true);
        (void)wait(timing.hold);
        press(*plan.menu_key, false);
        if (!wait(timing.menu_pause)) return;
    } else if (hold) {
        press(*plan.menu_key, true);
        if (!wait(timing.menu_pause)) {
            press(*plan.menu_key, false);
            return;
        }
    }
    const bool arrows = plan.directions == "arrows";
    for (char letter : plan.code) {
        const std::string_view key = direction_key(letter, arrows);
        if (key.empty()) continue;
        press(key, true);
        const bool held_out = wait(timing.hold);
        press(key, false);
        if (!held_out || !wait(timing.hold)) break;
    }
    if (hold) press(*plan.menu_key, false);
}

void run_plan(const RunPlan& plan, Injector& injector, bool virtual_device, RunClock& clock) {
    if (const auto* steps = std::get_if<StepsPlan>(&plan)) {
        run_macro_steps(steps->steps, injector, virtual_device, clock);
    } else {
        run_direction_sequence(std::get<DirectionPlan>(plan), injector, virtual_device, clock);
    }
}

std::expected<void, RunRefused> start_macro_run(App& app, RunPlan plan, bool virtual_device) {
    RunSignal& runs = *app.state<RemoteState>().runs;
    if (!runs.try_begin_run()) return std::unexpected(RunRefused::busy);
    const std::uint64_t start_generation = runs.current();
    // A switch-off clears the switch before it moves the generation on. Read after the
    // generation, the switch is therefore off whenever the stop came too early for this run to
    // see it; without this look such a run would go on after PC Remote was switched off.
    if (!remote_usable(app.state<RemoteState>())) {
        runs.end_run();
        return std::unexpected(RunRefused::switched_off);
    }
    try {
        std::thread([app = app.shared_from_this(), plan = std::move(plan), virtual_device, start_generation] {
            const std::shared_ptr<RunSignal> runs = app->state<RemoteState>().runs;
            SignalledRunClock clock(runs, start_generation);
            Injector injector = injector_for(*app);
            run_plan(plan, injector, virtual_device, clock);
            runs->end_run();
        }).detach();
    } catch (const std::system_error& error) {
        runs.end_run();
        std::fprintf(stderr, "PC Remote: a macro run could not start: %s\n", error.what());
        return std::unexpected(RunRefused::no_thread);
    }
    return {};
}

}  // namespace zm::remote
