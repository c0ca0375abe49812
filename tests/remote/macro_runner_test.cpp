#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "remote/commands.hpp"
#include "remote/config_file.hpp"
#include "remote/dispatcher.hpp"
#include "remote/macro_runner.hpp"
#include "remote/remote_state.hpp"
#include "remote/session.hpp"
#include "remote_fixture.hpp"
#include "shell/app.hpp"
#include "sim/sim_platform.hpp"

namespace zm::remote {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using Script = std::vector<std::string>;

// One line per key event ("up+", "up-" for a press and a release of the key named by the
// direction table, "vk12+" otherwise) and one per stretch of waiting ("35 ms"), in the order
// they happened.
std::string key_line(const platform::KeyboardInput& key) {
    static const std::map<std::uint16_t, std::string> names{
        {0x26, "up"}, {0x28, "down"}, {0x25, "left"}, {0x27, "right"}, {0x57, "w"},    {0x41, "a"},
        {0x53, "s"},  {0x44, "d"},    {0x09, "tab"},  {0x11, "ctrl"},  {0x10, "shift"}};
    const auto name = names.find(key.virtual_key);
    return (name != names.end() ? name->second : "vk" + std::to_string(key.virtual_key)) +
           (key.flags & platform::KEYEVENTF_KEYUP ? "-" : "+");
}

class ScriptSink final : public platform::InputSink {
public:
    explicit ScriptSink(Script& script) : script_(script) {}
    std::size_t send_input(std::span<const platform::InputRecord> batch) override {
        std::string line;
        for (const auto& record : batch) {
            if (const auto* key = std::get_if<platform::KeyboardInput>(&record)) {
                if (key->flags & platform::KEYEVENTF_UNICODE) {
                    if (!(key->flags & platform::KEYEVENTF_KEYUP)) line += static_cast<char>(key->scan);
                    continue;
                }
                line += (line.empty() ? "" : " ") + key_line(*key);
            }
        }
        script_.push_back(line);
        return batch.size();
    }

private:
    Script& script_;
};

// Time passes only by waiting, and a stop can be planned for a moment of it.
class ScriptedClock final : public RunClock {
public:
    explicit ScriptedClock(Script& script) : script_(script) {}
    bool stopped() const override { return stop_at_ && now_ >= *stop_at_; }
    milliseconds elapsed() const override { return now_; }
    void wait(milliseconds duration) override {
        ++waits_;
        milliseconds slept = duration;
        if (stop_at_ && now_ + duration > *stop_at_) slept = std::max(*stop_at_ - now_, 0ms);
        now_ += slept;
        // Consecutive waits read as one stretch.
        if (!script_.empty() && script_.back().ends_with(" ms")) {
            script_.back() = std::to_string(std::stoll(script_.back()) + slept.count()) + " ms";
        } else {
            script_.push_back(std::to_string(slept.count()) + " ms");
        }
    }
    void stop_at(milliseconds at) { stop_at_ = at; }
    void restart() {
        now_ = 0ms;
        waits_ = 0;
        stop_at_.reset();
    }
    int waits() const { return waits_; }

private:
    Script& script_;
    milliseconds now_{0};
    std::optional<milliseconds> stop_at_;
    int waits_ = 0;
};

class Runner : public ::testing::Test {
protected:
    Script run(const RunPlan& plan) {
        Injector injector(
            {.sink = sink, .layout = layout, .pointer = pointer, .keys = keys, .around_pointer_event = {}});
        run_plan(plan, injector, false, clock);
        return script;
    }
    static MacroStep delay(std::uint64_t ms) { return DelayStep{ms}; }
    static MacroStep key(std::string name) { return KeyStep{std::move(name)}; }

    Script script;
    ScriptSink sink{script};
    ScriptedClock clock{script};
    sim::SimKeyboardLayout layout;
    sim::SimPointer pointer;
    InjectedKeys keys;
};

TEST_F(Runner, StepsRunInOrderEachInItsOwnBatch) {
    const Script expected{"ctrl+ vk67+ vk67- ctrl-", "vk116+ vk116-", "hi", "120 ms", "vk13+ vk13-"};
    EXPECT_EQ(run(StepsPlan{{ComboStep{{"ctrl", "c"}}, key("f5"), TextStep{"hi"}, delay(120), key("enter")}}),
              expected);
}

TEST_F(Runner, AtMostFortyStepsRun) {
    std::vector<MacroStep> steps(45, key("a"));
    EXPECT_EQ(run(StepsPlan{steps}).size(), 40u);
}

TEST_F(Runner, DelaysAreCappedAndSliced) {
    EXPECT_EQ(run(StepsPlan{{delay(9000), key("a")}}), (Script{"5000 ms", "a+ a-"}));
    EXPECT_EQ(clock.waits(), 100);  // 50 ms slices
}

TEST_F(Runner, AZeroDelayTakesNoTime) {
    EXPECT_EQ(run(StepsPlan{{delay(0), key("a")}}), (Script{"a+ a-"}));
}

// The budget is tested before each step and each slice, so the run ends at the first test
// after 30 s; a step already begun is never cut.
TEST_F(Runner, ARunEndsAtTheFirstTestAfterThirtySeconds) {
    std::vector<MacroStep> steps(7, delay(5000));
    steps.push_back(key("a"));
    const Script done = run(StepsPlan{steps});
    EXPECT_EQ(done, (Script{"30050 ms"}));
}

TEST_F(Runner, AStopEndsTheRunAtItsNextTest) {
    clock.stop_at(2000ms);
    EXPECT_EQ(run(StepsPlan{{key("a"), delay(5000), key("b")}}), (Script{"a+ a-", "2000 ms"}));
}

TEST_F(Runner, DirectionSequencesFollowTheDeckSpeed) {
    const std::tuple<DirectionPlan, Script> cases[] = {
        {{"UURD", std::nullopt, "none", "fast", "arrows"},
         {"up+", "20 ms", "up-", "20 ms", "up+", "20 ms", "up-", "20 ms", "right+", "20 ms", "right-",
          "20 ms", "down+", "20 ms", "down-", "20 ms"}},
        {{"UURD", std::nullopt, "none", "fast", "wasd"},
         {"w+", "20 ms", "w-", "20 ms", "w+", "20 ms", "w-", "20 ms", "d+", "20 ms", "d-", "20 ms", "s+",
          "20 ms", "s-", "20 ms"}},
        {{"U-x D", std::nullopt, "none", "turbo", "arrows"},
         {"up+", "35 ms", "up-", "35 ms", "down+", "35 ms", "down-", "35 ms"}},
        {{"L", "tab", "hold", "normal", "arrows"},
         {"tab+", "60 ms", "left+", "35 ms", "left-", "35 ms", "tab-"}},
        {{"R", "tab", "tap", "safe", "arrows"},
         {"tab+", "60 ms", "tab-", "100 ms", "right+", "60 ms", "right-", "60 ms"}},
        {{"R", "tab", "none", "safe", "arrows"}, {"right+", "60 ms", "right-", "60 ms"}},
        {{"R", std::nullopt, "hold", "safe", " arrows"}, {"d+", "60 ms", "d-", "60 ms"}},
    };
    for (const auto& [plan, expected] : cases) {
        script.clear();
        EXPECT_EQ(run(plan), expected) << plan.code << " " << plan.menu_mode << " " << plan.directions;
    }
}

// Nothing the sequence pressed stays down, wherever the stop falls.
TEST_F(Runner, AStopReleasesWhatTheSequenceHolds) {
    const std::tuple<milliseconds, Script> cases[] = {
        {30ms, {"tab+", "30 ms", "tab-"}},                                   // during the menu pause
        {80ms, {"tab+", "60 ms", "up+", "20 ms", "up-", "tab-"}},            // while a key is held
        {110ms, {"tab+", "60 ms", "up+", "35 ms", "up-", "15 ms", "tab-"}},  // in the pause after it
    };
    for (const auto& [at, expected] : cases) {
        script.clear();
        clock.restart();
        clock.stop_at(at);
        EXPECT_EQ(run(DirectionPlan{"UD", "tab", "hold", "normal", "arrows"}), expected) << at.count();
    }
}

TEST_F(Runner, DeckButtonsAreFoundByIdInStoredOrder) {
    const std::vector<GameDeck> decks{
        {.id = "d1",
         .name = "one",
         .menu_key = "ctrl",
         .menu_mode = "hold",
         .speed = "fast",
         .actions = {{.id = "a", .label = "A", .code = "UD"},
                     {.id = "b", .label = "B", .steps = {KeyStep{"q"}}}}},
        {.id = "d2", .name = "two", .actions = {{.id = "a", .label = "A2", .steps = {KeyStep{"z"}}}}},
    };
    EXPECT_EQ(find_action_by_id(decks, "a", "arrows"),
              RunPlan(DirectionPlan{"UD", "ctrl", "hold", "fast", "arrows"}));
    EXPECT_EQ(find_action_by_id(decks, "b", "wasd"), RunPlan(StepsPlan{{KeyStep{"q"}}}));
    EXPECT_FALSE(find_action_by_id(decks, "A", "wasd"));
}

// The real thread and clock: one run at a time, and a switch-off wakes a waiting run at once.
class MacroRun : public ::testing::Test {
protected:
    void SetUp() override {
        load_remote_config_at_startup(app());
        (void)remote_set_enabled(app(), "main", true);
    }
    App& app() { return *fx.app; }
    OrderedJson run(const Json& args) {
        Json message = args;
        message["cmd"] = "macro_run";
        auto result = dispatch_remote_command(app(), "lan-1", message);
        EXPECT_TRUE(result);
        return result ? result->answer : OrderedJson();
    }
    bool running() { return app().state<remote::RemoteState>().runs->running(); }

    testing::RemoteFixture fx;
};

TEST_F(MacroRun, OneRunAtATimeAndASwitchOffEndsItAtOnce) {
    const Json long_wait{{"steps", {{{"type", "delay"}, {"ms", 5000}}, {{"type", "key"}, {"key", "a"}}}}};
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(dump(run(long_wait)), R"({"ok":true})");
    EXPECT_EQ(dump(run(long_wait)), R"({"message":"Another macro is already running.","ok":false})");
    stop_all_remote_activity(app());
    ASSERT_TRUE(fx.eventually([&] { return !running(); }));
    // Woken, not left to sleep out its delay, which cannot be over before 5 s from the start:
    // only 4 s of slowness could fail this.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 4s);
    EXPECT_TRUE(fx.sim.input.batches().empty());
    EXPECT_EQ(dump(run({{"steps", {{{"type", "key"}, {"key", "b"}}}}})), R"({"ok":true})");
    ASSERT_TRUE(fx.eventually([&] { return !running(); }));
    EXPECT_EQ(fx.sim.input.batches().size(), 1u);
}

// A quit follows the stop at once, so the stop itself must see the run let go: when it returns
// the run is over and no key it pressed is still down, menu key included.
TEST_F(MacroRun, AStopReturnsOnlyOnceTheRunHasLetGo) {
    const Json deck{{"cmd", "decks_save"},
                    {"deck",
                     {{"name", "slow"},
                      {"menuKey", "shift"},
                      {"menuMode", "hold"},
                      {"speed", "safe"},
                      {"actions", {{{"id", "long"}, {"label", "Long"}, {"code", "UUUUUUUUUUUU"}}}}}}};
    ASSERT_TRUE(dispatch_remote_command(app(), "lan-1", deck));
    EXPECT_EQ(dump(run({{"id", "long"}, {"directions", "arrows"}})), R"({"ok":true})");
    ASSERT_TRUE(fx.eventually(
        [&] { return app().state<remote::RemoteState>().injected_keys.held().contains(0x26); }));
    stop_all_remote_activity(app());
    EXPECT_FALSE(running());
    EXPECT_TRUE(app().state<remote::RemoteState>().injected_keys.held().empty());
    const auto batches = fx.sim.input.batches();
    ASSERT_FALSE(batches.empty());
    const auto& last = std::get<platform::KeyboardInput>(batches.back().at(0));
    EXPECT_EQ(last.virtual_key, 0x10);  // the menu key, let go last
    EXPECT_TRUE(last.flags & platform::KEYEVENTF_KEYUP);
}

// A switch-off that lands between the dispatcher's look at the switch and the start of the run
// has already moved the generation on, so the run would not see it: the start must refuse.
TEST_F(MacroRun, NoRunStartsAfterTheSwitchWentOff) {
    app().state<remote::RemoteState>().settings.with([](RemoteSettings& s) { s.config.enabled = false; });
    const auto started = start_macro_run(app(), StepsPlan{{KeyStep{"a"}}}, false);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), RunRefused::switched_off);
    EXPECT_FALSE(running());
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(fx.sim.input.batches().empty());
}

// The built-in decks run by their ids: a button of steps plays its combination as one batch, a
// button of directions holds the deck's menu key around them.
TEST_F(MacroRun, BuiltInDeckButtonsRunByTheirIds) {
    EXPECT_EQ(dump(run({{"id", "mw-switch"}})), R"({"ok":true})");
    ASSERT_TRUE(fx.eventually([&] { return !running(); }));
    const auto keys_of = [](const std::vector<platform::InputRecord>& batch) {
        std::vector<std::pair<std::uint16_t, bool>> keys;
        for (const auto& record : batch) {
            const auto& key = std::get<platform::KeyboardInput>(record);
            keys.emplace_back(key.virtual_key, !(key.flags & platform::KEYEVENTF_KEYUP));
        }
        return keys;
    };
    using Keys = std::vector<std::pair<std::uint16_t, bool>>;
    ASSERT_EQ(fx.sim.input.batches().size(), 1u);
    EXPECT_EQ(keys_of(fx.sim.input.batches()[0]),
              (Keys{{0x12, true}, {0x09, true}, {0x09, false}, {0x12, false}}));

    fx.sim.input.clear();
    EXPECT_EQ(dump(run({{"id", "dpad-resupply"}})), R"({"ok":true})");
    ASSERT_TRUE(fx.eventually([&] { return !running(); }));
    Keys pressed;
    for (const auto& batch : fx.sim.input.batches())
        for (const auto& key : keys_of(batch)) pressed.push_back(key);
    // Ctrl held, then D, D, U, R on W/A/S/D, each pressed and let go, then Ctrl let go.
    EXPECT_EQ(pressed, (Keys{{0x11, true},
                             {0x53, true},
                             {0x53, false},
                             {0x53, true},
                             {0x53, false},
                             {0x57, true},
                             {0x57, false},
                             {0x44, true},
                             {0x44, false},
                             {0x11, false}}));
}

TEST_F(MacroRun, NothingToRunIsRefused) {
    for (const Json& args : {Json::object(), Json{{"steps", Json::array()}}, Json{{"id", "nope"}},
                             Json{{"id", "  "}, {"steps", {{{"type", "wait"}}}}}})
        EXPECT_EQ(dump(run(args)), R"({"message":"Macro or deck action not found.","ok":false})")
            << dump(args);
    EXPECT_FALSE(running());
}

}  // namespace
}  // namespace zm::remote
