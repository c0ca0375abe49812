#include <gtest/gtest.h>

#include "remote/commands.hpp"
#include "remote/config_file.hpp"
#include "remote/dispatcher.hpp"
#include "remote/lan_broadcast.hpp"
#include "remote/remote_state.hpp"
#include "remote_fixture.hpp"
#include "shell/app.hpp"

namespace zm::remote {
namespace {

using namespace std::chrono_literals;
using platform::ProcessFacts;
using platform::WindowFacts;

constexpr std::uint64_t MIB = 1048576;

class SystemCommands : public ::testing::Test {
protected:
    void SetUp() override {
        load_remote_config_at_startup(app());
        (void)remote_set_enabled(app(), "main", true);
        set_lan_sender(app().state<remote::RemoteState>(),
                       [this](const std::string& text) { pushes.push_back(Json::parse(text)); });
        fx.sim.processes.set_own_pid(4242);
    }
    App& app() { return *fx.app; }
    RemoteCommandResult run(const std::string& cmd, Json args = Json::object()) {
        args["cmd"] = cmd;
        return dispatch_remote_command(app(), "lan-1", args);
    }
    Json send(const std::string& cmd, Json args = Json::object()) {
        auto result = run(cmd, args);
        EXPECT_TRUE(result) << cmd << ": " << (result ? "" : result.error());
        return result ? Json::parse(dump(result->answer)) : Json();
    }
    static Json says(bool ok, const std::string& message) { return {{"message", message}, {"ok", ok}}; }
    Json stored() { return Json::parse(testing::read_text(fx.config_file())); }

    testing::RemoteFixture fx;
    std::vector<Json> pushes;
};

TEST_F(SystemCommands, TheVolumeTravelsAsItsOwn32BitValue) {
    fx.sim.audio.set_volume({0.292f, true});
    const std::string exact = dump(*handle_remote_message(app(), "lan-1", Json{{"cmd", "volume_query"}}));
    EXPECT_EQ(exact, R"({"mute":true,"ok":true,"volume":0.292})");
    EXPECT_TRUE(pushes.empty());

    // A level set by hand also unmutes, and is clamped.
    const std::pair<double, double> levels[] = {{1.7, 1.0}, {-0.2, 0.0}, {0.5, 0.5}};
    for (const auto& [asked, set] : levels) {
        EXPECT_EQ(send("volume_set", {{"level", asked}}),
                  (Json{{"mute", false}, {"ok", true}, {"volume", set}}))
            << asked;
    }
    EXPECT_EQ(pushes.back(), (Json{{"mute", false}, {"t", "status_update"}, {"volume", 0.5}}));
    for (const Json& bad : {Json("0.5"), Json(), Json(true)}) {
        Json args = Json::object();
        if (!bad.is_null()) args["level"] = bad;
        EXPECT_EQ(run("volume_set", args), RemoteCommandResult(std::unexpected("bad_level"))) << dump(bad);
    }
}

TEST_F(SystemCommands, MuteSetsOrFlips) {
    EXPECT_EQ(send("volume_mute")["mute"], true);
    EXPECT_EQ(send("volume_mute")["mute"], false);
    EXPECT_EQ(send("volume_mute", {{"mute", false}})["mute"], false);
    EXPECT_EQ(send("volume_mute", {{"mute", true}})["mute"], true);
    EXPECT_EQ(pushes.size(), 4u);
}

TEST_F(SystemCommands, TheAudioSystemsErrorIsTheCommandsError) {
    fx.sim.audio.fail_with("Connection refused");
    for (const char* cmd : {"volume_query", "volume_set", "volume_mute"})
        EXPECT_EQ(run(cmd, {{"level", 0.3}}), RemoteCommandResult(std::unexpected("Connection refused")))
            << cmd;
    EXPECT_TRUE(pushes.empty());
}

TEST_F(SystemCommands, TheWindowListShowsWhatATaskbarWouldTopFirst) {
    std::vector<WindowFacts> windows;
    windows.push_back({.id = 1, .pid = 4242, .title = "  Zolmar  "});
    windows.push_back({.id = 2, .pid = 10, .title = "tool", .tool_window = true});
    windows.push_back({.id = 3, .pid = 10, .title = "dialog", .owned = true});
    windows.push_back({.id = 4, .pid = 10, .title = "elsewhere", .cloaked = true});
    windows.push_back({.id = 5, .pid = 10, .title = "withdrawn", .visible = false});
    windows.push_back({.id = 6, .pid = 10, .title = " \t "});
    windows.push_back({.id = 7, .pid = 11, .title = std::string(95, 'x') + "é", .minimized = true});
    for (std::uint64_t id = 100; id < 170; ++id) windows.push_back({.id = id, .pid = 10, .title = "w"});
    fx.sim.desktop_windows.set_windows(windows);
    fx.sim.processes.set_processes({{.pid = 10, .name = "editor", .resident_bytes = 150 * MIB + MIB / 4},
                                    {.pid = 4242, .name = "zolmar-desktop", .resident_bytes = 80 * MIB}});

    const Json rows = send("apps_get")["windows"];
    ASSERT_EQ(rows.size(), 60u);
    EXPECT_EQ(rows[0], Json::parse(R"({"hwnd":1,"pid":4242,"title":"Zolmar","process":"zolmar-desktop",)"
                                   R"("memory_mb":80.0,"minimized":false,"protected":true})"));
    EXPECT_EQ(rows[1]["title"], std::string(90, 'x'));
    EXPECT_EQ(rows[1]["process"], "");
    EXPECT_EQ(rows[1]["minimized"], true);
    EXPECT_EQ(rows[2]["hwnd"], 100);
    EXPECT_EQ(rows[2]["memory_mb"], 150.3);
    EXPECT_EQ(rows[59]["hwnd"], 157);
}

TEST_F(SystemCommands, TheProcessListIsTheHeaviestEightyWithTiesInSystemOrder) {
    std::vector<ProcessFacts> processes;
    for (std::uint32_t pid = 100; pid < 190; ++pid)
        processes.push_back(
            {.pid = pid, .name = "p" + std::to_string(pid), .resident_bytes = (pid % 10) * MIB});
    processes.push_back({.pid = 50, .name = "", .resident_bytes = 900 * MIB});
    processes.push_back({.pid = 1, .name = "systemd", .resident_bytes = 20 * MIB});
    processes.push_back({.pid = 60, .name = " XORG ", .resident_bytes = 10 * MIB});
    processes.push_back({.pid = 4242, .name = "zolmar-desktop", .resident_bytes = 30 * MIB});
    fx.sim.processes.set_processes(processes);

    const Json rows = send("apps_get")["processes"];
    ASSERT_EQ(rows.size(), 80u);
    // The program itself is listed, so the user sees it, but cannot be ended.
    EXPECT_EQ(rows[0],
              Json::parse(R"({"pid":4242,"name":"zolmar-desktop","memory_mb":30.0,"protected":true})"));
    EXPECT_EQ(rows[1], Json::parse(R"({"pid":1,"name":"systemd","memory_mb":20.0,"protected":true})"));
    EXPECT_EQ(rows[2], Json::parse(R"({"pid":60,"name":" XORG ","memory_mb":10.0,"protected":true})"));
    // Nine processes of 9 MiB, in the order the system gave them.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(rows[3 + i]["pid"], 109 + 10 * i) << i;
    EXPECT_EQ(rows[3]["protected"], false);
    for (const Json& row : rows) EXPECT_NE(row["pid"], 50);
}

TEST_F(SystemCommands, WindowActionsSayWhatHappened) {
    fx.sim.desktop_windows.set_windows({{.id = 7, .pid = 10, .title = "Editor", .minimized = true},
                                        {.id = 8, .pid = 4242, .title = "Zolmar"},
                                        {.id = 9, .pid = 3, .title = "Unknown"}});
    fx.sim.processes.set_processes({{.pid = 10, .name = "editor"}});

    EXPECT_EQ(send("app_focus", {{"hwnd", 7}}), says(true, "Brought to the front."));
    EXPECT_EQ(fx.sim.desktop_windows.calls(), (std::vector<std::string>{"restore 7", "activate 7"}));
    EXPECT_EQ(send("app_focus", {{"hwnd", -5}}), says(false, "That window is gone."));
    fx.sim.desktop_windows.set_refused({"activate", "close"});
    EXPECT_EQ(send("app_focus", {{"hwnd", 7}}),
              says(false, "The desktop would not give that window the foreground."));
    for (const Json& bad : {Json("123"), Json(12.0), Json(), Json(18446744073709551615u)}) {
        Json args = Json::object();
        if (!bad.is_null()) args["hwnd"] = bad;
        EXPECT_EQ(run("app_focus", args), RemoteCommandResult(std::unexpected("bad_hwnd"))) << dump(bad);
    }

    const std::pair<Json, Json> closes[] = {
        {{{"hwnd", 7}}, says(false, "The window refused the close message.")},
        {{{"hwnd", 8}}, says(false, "zolmar-desktop is protected.")},
        {{{"hwnd", 9}}, says(false, "That process is protected.")},
        {{{"hwnd", 99}}, says(false, "That window is already gone.")},
        {{{"hwnd", 7}, {"force", true}}, says(false, "Missing window or process id.")},
        {{{"hwnd", "7"}, {"pid", -3}}, says(false, "Missing window or process id.")},
    };
    fx.sim.processes.set_processes({{.pid = 10, .name = "editor"}, {.pid = 4242, .name = "zolmar-desktop"}});
    for (const auto& [args, answer] : closes) EXPECT_EQ(send("app_close", args), answer) << dump(args);
    fx.sim.desktop_windows.set_refused({});
    EXPECT_EQ(send("app_close", {{"hwnd", 7}}), says(true, "Close requested."));
}

// The name checked is the one the process has when it is ended, so a pid reused in between
// never ends the wrong program.
TEST_F(SystemCommands, EndingAProcess) {
    fx.sim.processes.set_processes({{.pid = 10, .name = "editor"},
                                    {.pid = 12, .name = "stubborn"},
                                    {.pid = 13, .name = "svchost.exe"},
                                    {.pid = 14, .name = ""},
                                    {.pid = 2, .name = "kthreadd"}});
    fx.sim.processes.set_unkillable({12});
    const std::pair<Json, Json> cases[] = {
        {{{"pid", 10}}, says(true, "Ended editor.")},
        {{{"pid", 10}},
         says(false, "Could not open that process (it may have ended or requires elevation).")},
        {{{"pid", 12}}, says(false, "stubborn could not be ended.")},
        {{{"pid", 2}}, says(false, "kthreadd is protected and cannot be ended from here.")},
        {{{"pid", 4242}}, says(false, "PID 4242 is protected and cannot be ended from here.")},
        {{{"pid", 14}},
         says(false, "Could not open that process (it may have ended or requires elevation).")},
        {{{"pid", 4294967296 + 12}}, says(false, "stubborn could not be ended.")},
    };
    for (const auto& [args, answer] : cases) EXPECT_EQ(send("app_end", args), answer) << dump(args);
    for (const Json& bad : {Json(-1), Json("7"), Json(), Json(7.5)}) {
        Json args = Json::object();
        if (!bad.is_null()) args["pid"] = bad;
        EXPECT_EQ(run("app_end", args), RemoteCommandResult(std::unexpected("bad_pid"))) << dump(bad);
    }
    EXPECT_EQ(send("app_close", {{"hwnd", 0}, {"pid", 12}}), says(false, "stubborn could not be ended."));
}

TEST_F(SystemCommands, LaunchingATargetOrAStoredShortcut) {
    app().state<remote::RemoteState>().settings.with([](RemoteSettings& s) {
        s.config.shortcuts = {{"s1", "Notes", "/usr/bin/gedit", "--new-window notes.txt"}};
    });
    EXPECT_EQ(send("app_launch", {{"id", " s1 "}}), says(true, "Launched /usr/bin/gedit."));
    EXPECT_EQ(fx.sim.launcher.calls().back(), "/usr/bin/gedit|--new-window notes.txt");
    EXPECT_EQ(send("app_launch", {{"id", "gone"}, {"target", "xterm"}}),
              says(false, "That shortcut no longer exists."));
    EXPECT_EQ(send("app_launch", {{"id", ""}, {"target", " xterm "}, {"args", "  "}}),
              says(true, "Launched xterm."));
    EXPECT_EQ(fx.sim.launcher.calls().back(), "xterm|");
    EXPECT_EQ(send("app_launch", {{"target", "   "}}), says(false, "Nothing to launch."));
    fx.sim.launcher.fail_with("No such file or directory");
    const std::string long_target = "/opt/" + std::string(70, 'a');
    EXPECT_EQ(send("app_launch", {{"target", long_target}}),
              says(false, "Could not launch \"" + long_target.substr(0, 60) + "\"."));
    EXPECT_EQ(fx.sim.launcher.calls().size(), 3u);
}

TEST_F(SystemCommands, MachineStatus) {
    fx.sim.machine.set_memory({6000, 16000, 37});
    fx.sim.power.set_uptime(3723999ms);
    EXPECT_EQ(send("sys_diag"),
              Json::parse(R"({"hostname":"sim-host","ok":true,"ram_percent":37,)"
                          R"("ram_total_mb":16000,"ram_used_mb":6000,"uptime_secs":3723})"));
    fx.sim.machine.set_host_name(std::nullopt);
    EXPECT_EQ(send("sys_diag")["hostname"], "Windows PC");
}

TEST_F(SystemCommands, SystemCommandsByName) {
    const std::pair<std::string, Json> cases[] = {
        {" Lock ", says(true, "Workstation locked.")},
        {"sleep", says(true, "Entering sleep mode.")},
        {"monitor_off", says(true, "Display sleeping.")},
        {"hibernate", says(false, "Unknown system command.")},
    };
    for (const auto& [command, answer] : cases)
        EXPECT_EQ(send("system_command", {{"command", command}}), answer);
    fx.sim.power.set_failing(true);
    EXPECT_EQ(send("system_command", {{"command", "lock"}}), says(false, "Could not lock workstation."));
    EXPECT_EQ(send("system_command", {{"command", "sleep"}}), says(false, "Could not put PC to sleep."));
    EXPECT_EQ(send("system_command", {{"command", "monitor_off"}}), says(true, "Display sleeping."));
    EXPECT_EQ(fx.sim.power.calls(), (std::vector<std::string>{"lock", "suspend", "displays_off", "lock",
                                                              "suspend", "displays_off"}));
    EXPECT_TRUE(pushes.empty());
}

// A restart or shutdown now supersedes the timer, whatever the system then does.
TEST_F(SystemCommands, RestartAndShutdownClearTheTimerFirst) {
    (void)send("shutdown_timer_set", {{"seconds", 600}});
    pushes.clear();
    fx.sim.power.fail_only({"restart"});
    const auto before = fx.sim.power.calls().size();
    EXPECT_EQ(send("system_command", {{"command", "restart"}}), says(false, "shutdown.exe refused restart."));
    EXPECT_EQ(pushes, (std::vector<Json>{Json::parse(
                          R"({"active":false,"duration":0,"remaining":0.0,"t":"shutdown_timer_update"})")}));
    EXPECT_EQ(stored()["shutdownTimer"], nullptr);
    EXPECT_EQ(send("system_command", {{"command", "SHUTDOWN"}}), says(true, "Shutting down PC."));
    const auto calls = fx.sim.power.calls();
    EXPECT_EQ(std::vector(calls.begin() + static_cast<long>(before), calls.end()),
              (std::vector<std::string>{"cancel", "restart", "cancel", "shutdown"}));
    auto changed = run("system_command", {{"command", "restart"}});
    EXPECT_FALSE(changed->state_changed);
}

// The timer on the simulated clock: what each command answers, what it leaves stored, what the
// system was asked and whether phones were told.
TEST_F(SystemCommands, TheShutdownTimer) {
    struct Step {
        const char* what;
        std::chrono::milliseconds advance;
        std::string cmd;
        Json args;
        std::set<std::string> failing;
        Json answer;                            // the answer's fields that matter
        std::optional<std::uint64_t> duration;  // the stored timer's, nullopt: none stored
        std::vector<std::string> calls;         // what the system was asked
        bool pushed;
    };
    const std::string pick = "Pick a time between 1 minute and 24 hours.";
    const Step steps[] = {
        {"too short", 0ms, "shutdown_timer_set", {{"seconds", 59.4}}, {}, says(false, pick), {}, {}, false},
        {"too long", 0ms, "shutdown_timer_set", {{"seconds", 86400.6}}, {}, says(false, pick), {}, {}, false},
        {"no number", 0ms, "shutdown_timer_set", {{"seconds", "900"}}, {}, says(false, pick), {}, {}, false},
        {"rounded up",
         0ms,
         "shutdown_timer_set",
         {{"seconds", 59.5}},
         {},
         {{"active", true},
          {"duration", 60},
          {"message", "Shutdown in 60 s."},
          {"ok", true},
          {"remaining", 60.0}},
         60,
         {"cancel", "schedule 60"},
         true},
        {"read",
         20000ms,
         "shutdown_timer_get",
         {},
         {},
         {{"active", true}, {"ok", true}, {"remaining", 40.0}},
         60,
         {},
         false},
        {"no room past a day",
         0ms,
         "shutdown_timer_set",
         {{"seconds", 86000}},
         {},
         {{"message", "Shutdown in 86000 s."}},
         86000,
         {"cancel", "schedule 86000"},
         true},
        {"extended to the day",
         0ms,
         "shutdown_timer_extend",
         {{"seconds", 900}},
         {},
         {{"duration", 86400}, {"message", "Shutdown timer extended."}, {"remaining", 86400.0}},
         86400,
         {"cancel", "schedule 86400"},
         true},
        {"a refused cancel",
         0ms,
         "shutdown_timer_cancel",
         {},
         {"cancel"},
         {{"active", true}, {"ok", false}},
         86400,
         {"cancel"},
         false},
        {"cancelled",
         0ms,
         "shutdown_timer_cancel",
         {},
         {},
         {{"active", false}, {"message", "Shutdown timer cancelled."}, {"ok", true}, {"remaining", 0.0}},
         {},
         {"cancel"},
         true},
        {"cancel with nothing",
         0ms,
         "shutdown_timer_cancel",
         {},
         {"cancel"},
         {{"active", false}, {"message", "Shutdown timer cancelled."}, {"ok", true}},
         {},
         {},
         true},
        {"extend nothing",
         0ms,
         "shutdown_timer_extend",
         {{"seconds", 900}},
         {},
         {{"active", false}, {"message", "No timer is running."}, {"ok", false}},
         {},
         {},
         false},
        {"set again",
         0ms,
         "shutdown_timer_set",
         {{"seconds", 900}},
         {},
         {{"ok", true}},
         900,
         {"cancel", "schedule 900"},
         true},
        {"a refused schedule drops the timer",
         0ms,
         "shutdown_timer_set",
         {{"seconds", 600}},
         {"schedule"},
         {{"active", false}, {"message", "The system would not schedule the shutdown."}, {"ok", false}},
         {},
         {"cancel", "schedule 600"},
         false},
        {"set for the overdue checks",
         0ms,
         "shutdown_timer_set",
         {{"seconds", 60}},
         {},
         {{"ok", true}},
         60,
         {"cancel", "schedule 60"},
         true},
        {"119 s overdue",
         179000ms,
         "shutdown_timer_get",
         {},
         {},
         {{"active", true}, {"remaining", 0.0}},
         60,
         {},
         false},
        {"121 s overdue",
         2000ms,
         "shutdown_timer_get",
         {},
         {},
         {{"active", false}, {"ok", true}},
         {},
         {},
         false},
        {"set",
         0ms,
         "shutdown_timer_set",
         {{"seconds", 600}},
         {},
         {{"ok", true}},
         600,
         {"cancel", "schedule 600"},
         true},
        {"a refused move turns the timer off",
         0ms,
         "shutdown_timer_extend",
         {{"seconds", 60}},
         {"schedule"},
         {{"active", false},
          {"message", "The system would not move the shutdown, so the timer is off."},
          {"ok", false}},
         {},
         {"cancel", "schedule 660"},
         false},
    };
    for (const Step& step : steps) {
        fx.sim.clock.advance(step.advance);
        fx.sim.power.fail_only(step.failing);
        pushes.clear();
        const auto calls_before = fx.sim.power.calls().size();
        const Json answer = send(step.cmd, step.args);
        for (const auto& [key, value] : step.answer.items()) {
            // The deadline is stored in epoch seconds, so a fraction of a microsecond may be lost.
            if (key == "remaining") {
                EXPECT_NEAR(answer[key].get<double>(), value.get<double>(), 1e-3) << step.what;
            } else {
                EXPECT_EQ(answer[key], value) << step.what << ": " << key;
            }
        }
        const Json timer = stored()["shutdownTimer"];
        if (step.duration) {
            EXPECT_EQ(timer["durationS"], *step.duration) << step.what;
        } else {
            EXPECT_EQ(timer, nullptr) << step.what;
        }
        const auto calls = fx.sim.power.calls();
        EXPECT_EQ(std::vector(calls.begin() + static_cast<long>(calls_before), calls.end()), step.calls)
            << step.what;
        EXPECT_EQ(pushes.size(), step.pushed ? 1u : 0u) << step.what;
        if (step.pushed) {
            EXPECT_EQ(pushes[0]["active"], answer["active"]) << step.what;
        }
    }
}

TEST_F(SystemCommands, OnlyTimerChangesAreShownToTheMainWindow) {
    const std::pair<std::string, Json> changes[] = {
        {"shutdown_timer_set", {{"seconds", 600}}},
        {"shutdown_timer_extend", {{"seconds", 60}}},
        {"shutdown_timer_cancel", {}},
        {"shutdown_timer_cancel", {}},
    };
    for (const auto& [cmd, args] : changes) EXPECT_TRUE(run(cmd, args)->state_changed) << cmd;
    EXPECT_FALSE(run("shutdown_timer_get")->state_changed);
    EXPECT_FALSE(run("shutdown_timer_set", {{"seconds", 5}})->state_changed);
    fx.sim.power.fail_only({"schedule"});
    EXPECT_FALSE(run("shutdown_timer_set", {{"seconds", 600}})->state_changed);
}

}  // namespace
}  // namespace zm::remote
