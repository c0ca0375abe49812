#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "remote/injection.hpp"
#include "remote/records.hpp"
#include "remote/run_signal.hpp"

namespace zm {
class App;
}

namespace zm::remote {

// What one run plays: cleaned macro steps, or a deck button's direction code with its deck's
// menu key, menu mode and speed, and the keys the client asked for ("arrows", else W/A/S/D).
struct StepsPlan {
    std::vector<MacroStep> steps;
    bool operator==(const StepsPlan&) const = default;
};
struct DirectionPlan {
    std::string code;
    std::optional<std::string> menu_key;
    std::string menu_mode;
    std::string speed;
    std::string directions;
    bool operator==(const DirectionPlan&) const = default;
};
using RunPlan = std::variant<StepsPlan, DirectionPlan>;

// A run is short whatever it holds.
inline constexpr std::size_t MAX_RUN_STEPS = 40;
inline constexpr std::chrono::milliseconds MAX_RUN_TIME{30000};
inline constexpr std::chrono::milliseconds MAX_DELAY{5000};

// How a run spends time and learns that it was stopped. Tests give one that only records.
class RunClock {
public:
    virtual ~RunClock() = default;
    virtual bool stopped() const = 0;
    virtual std::chrono::milliseconds elapsed() const = 0;
    // Waits up to `duration`, returning early when the run is stopped.
    virtual void wait(std::chrono::milliseconds duration) = 0;
};

// Real time, woken by the run signal the moment PC Remote stops.
class SignalledRunClock final : public RunClock {
public:
    SignalledRunClock(std::shared_ptr<RunSignal> signal, std::uint64_t start_generation);
    bool stopped() const override;
    std::chrono::milliseconds elapsed() const override;
    void wait(std::chrono::milliseconds duration) override;

private:
    std::shared_ptr<RunSignal> signal_;
    std::uint64_t start_generation_;
    std::chrono::steady_clock::time_point started_;
};

// The first action of the decks (in stored order) with exactly this id: its steps when it has
// any, else its direction code.
std::optional<RunPlan> find_action_by_id(std::span<const GameDeck> decks, std::string_view id,
                                         std::string_view directions);

// At most 40 steps and 30 s; delays capped at 5 s.
void run_macro_steps(std::span<const MacroStep> steps, Injector& injector, bool virtual_device,
                     RunClock& clock);
// Every key it pressed is released on every path, a held menu key last.
void run_direction_sequence(const DirectionPlan& plan, Injector& injector, bool virtual_device,
                            RunClock& clock);
void run_plan(const RunPlan& plan, Injector& injector, bool virtual_device, RunClock& clock);

enum class RunRefused {
    busy,          // another run is going
    switched_off,  // PC Remote was switched off after the command was admitted
    no_thread,     // the system would not start a thread
};

// Starts the plan on a thread of its own unless a run is going; the thread clears the running
// flag when the run ends, however it ends.
std::expected<void, RunRefused> start_macro_run(App& app, RunPlan plan, bool virtual_device);

}  // namespace zm::remote
