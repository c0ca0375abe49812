#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "platform/linux/logind_power.hpp"
#include "platform/linux/proc_processes.hpp"
#include "platform/linux/spawn_launcher.hpp"
#include "platform/linux/x11_keymap.hpp"
#include "sim/sim_commands.hpp"

namespace zm::platform {
namespace {

TEST(SplitArguments, WordsAreSplitWithoutExpansion) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"-a  -b\t-c", {"-a", "-b", "-c"}},
        {R"("two words" 'single $HOME' plain)", {"two words", "single $HOME", "plain"}},
        {R"(a\ b "quote \" inside" 'back\slash')", {"a b", "quote \" inside", "back\\slash"}},
        {R"("" '')", {"", ""}},
        {"$(reboot) `id` *.txt ~ ;|&", {"$(reboot)", "`id`", "*.txt", "~", ";|&"}},
        {R"(pre"fix"ed 'un)", {"prefixed", "un"}},
    };
    for (const Case& c : cases) EXPECT_EQ(linux_launch::split_arguments(c.line), c.words) << c.line;
}

TEST(X11Keymap, EveryNamedKeyHasASymbolThatLeadsBackToIt) {
    // The codes the program's key names give, and the system's extra keys it may meet.
    std::vector<std::uint16_t> codes = {0x08, 0x09, 0x0D, 0x13, 0x14, 0x1B, 0x20, 0x21, 0x22, 0x23, 0x24,
                                        0x25, 0x26, 0x27, 0x28, 0x2C, 0x2D, 0x2E, 0x5B, 0x5C, 0x5D, 0x6A,
                                        0x6B, 0x6D, 0x6E, 0x6F, 0x90, 0x91, 0xA1, 0xA3, 0xA5, 0xBA, 0xBB,
                                        0xBC, 0xBD, 0xBE, 0xBF, 0xC0, 0xDB, 0xDC, 0xDD, 0xDE};
    for (std::uint16_t c = 'A'; c <= 'Z'; ++c) codes.push_back(c);
    for (std::uint16_t c = '0'; c <= '9'; ++c) codes.push_back(c);
    for (std::uint16_t c = 0x60; c <= 0x69; ++c) codes.push_back(c);
    for (std::uint16_t c = 0x70; c <= 0x87; ++c) codes.push_back(c);
    for (std::uint16_t c = 0xA6; c <= 0xB7; ++c) codes.push_back(c);
    for (std::uint16_t code : codes) {
        const KeySym keysym = linux_x11::keysym_for_virtual_key(code);
        ASSERT_NE(keysym, static_cast<KeySym>(NoSymbol)) << std::hex << code;
        EXPECT_EQ(linux_x11::virtual_key_for_keysym(keysym), code) << std::hex << code;
    }
}

TEST(X11Keymap, GenericModifiersTypeTheLeftKeyAndReadBackAsTheirSide) {
    struct Case {
        std::uint16_t generic;
        KeySym keysym;
        std::uint16_t sided;
    };
    for (const Case& c :
         {Case{0x10, XK_Shift_L, 0xA0}, Case{0x11, XK_Control_L, 0xA2}, Case{0x12, XK_Alt_L, 0xA4}}) {
        EXPECT_EQ(linux_x11::keysym_for_virtual_key(c.generic), c.keysym);
        EXPECT_EQ(linux_x11::virtual_key_for_keysym(c.keysym), c.sided);
    }
    EXPECT_EQ(linux_x11::virtual_key_for_keysym(XK_ISO_Level3_Shift), 0xA5);
    EXPECT_EQ(linux_x11::keysym_for_virtual_key(0x88), static_cast<KeySym>(NoSymbol));
    EXPECT_EQ(linux_x11::virtual_key_for_keysym(XF86XK_Launch5), std::nullopt);
}

TEST(X11Keymap, CharactersMapToLatinOneOrUnicodeKeysyms) {
    struct Case {
        char32_t character;
        KeySym keysym;
    };
    const Case cases[] = {
        {U'a', XK_a},
        {U'~', XK_asciitilde},
        {U'\u00e9', XK_eacute},
        {U'\u00df', XK_ssharp},
        {U'\u00a0', XK_nobreakspace},
        {U'\u20ac', 0x10020ac},
        {U'\U0001F600', 0x101F600},
        {U'\r', XK_Return},
        {U'\n', XK_Return},
        {U'\t', XK_Tab},
        {U'\x01', NoSymbol},
        {U'\x85', NoSymbol},
    };
    for (const Case& c : cases)
        EXPECT_EQ(linux_x11::keysym_for_character(c.character), c.keysym)
            << static_cast<std::uint32_t>(c.character);
}

pid_t spawn_sleep() {
    const pid_t pid = fork();
    if (pid == 0) {
        execlp("sleep", "sleep", "1000", static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Waits until the child runs the program (right after fork it is still a copy of this one).
void wait_until_named(const linux_proc::ProcProcesses& processes, pid_t pid, const std::string& name) {
    for (int i = 0; i < 200; ++i) {
        if (const auto facts = processes.find(static_cast<std::uint32_t>(pid)); facts && facts->name == name)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    FAIL() << "child never ran " << name;
}

TEST(ProcProcesses, EndsOnlyTheProcessThatStillRunsTheNamedProgram) {
    linux_proc::ProcProcesses processes;
    const pid_t pid = spawn_sleep();
    ASSERT_GT(pid, 0);
    wait_until_named(processes, pid, "sleep");
    const auto facts = processes.find(static_cast<std::uint32_t>(pid));
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->image_path.substr(facts->image_path.rfind('/') + 1), "sleep");
    EXPECT_GT(facts->resident_bytes, 0u);

    EXPECT_EQ(processes.terminate(static_cast<std::uint32_t>(pid), "sleeper"),
              std::unexpected(EndFailure::not_opened));
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "a process of another name was hit";

    EXPECT_TRUE(processes.terminate(static_cast<std::uint32_t>(pid), "sleep"));
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    // Reaped: the pid names nothing now.
    EXPECT_EQ(processes.terminate(static_cast<std::uint32_t>(pid), "sleep"),
              std::unexpected(EndFailure::not_opened));
    EXPECT_EQ(processes.terminate(0, "sleep"), std::unexpected(EndFailure::not_opened));
}

TEST(ProcProcesses, TheListHoldsThisProcessAndLeavesOutKernelThreads) {
    linux_proc::ProcProcesses processes;
    const auto rows = processes.list();
    EXPECT_EQ(std::ranges::count(rows, processes.own_pid(), &ProcessFacts::pid), 1);
    for (const auto& row : rows) {
        EXPECT_FALSE(row.name.empty()) << row.pid;
        // kthreadd, the parent of every kernel thread, when the namespace shows it.
        EXPECT_FALSE(row.name == "kthreadd" && row.image_path.empty()) << row.pid;
    }
    EXPECT_EQ(processes.find(0), std::nullopt);
    ASSERT_TRUE(processes.find(processes.own_pid()));
}

// Without logind the shutdowns go to the shutdown command, by its absolute path, as one
// argument vector each; its exit code decides.
TEST(LogindPower, WithoutLogindTheShutdownCommandRunsWithTheseArguments) {
    const char* saved = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::string saved_value = saved ? saved : "";
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zolmar-test-bus", 1);
    sim::RecordingCommandRunner runner(nullptr);
    linux_power::LogindPower power(runner, nullptr);

    EXPECT_TRUE(power.shutdown_now());
    EXPECT_TRUE(power.restart_now());
    EXPECT_TRUE(power.schedule_shutdown(61, "Going down; cancel it"));
    EXPECT_TRUE(power.schedule_shutdown(120, "m"));
    runner.set_exit_code(1);
    EXPECT_EQ(power.cancel_shutdown(), ShutdownCancel::failed) << "a failing cancel reports failure";
    EXPECT_FALSE(power.suspend()) << "no fallback for sleep";
    EXPECT_FALSE(power.displays_off()) << "no display";

    const std::vector<std::vector<std::string>> expected = {
        {"/sbin/shutdown", "-h", "now"},
        {"/sbin/shutdown", "-r", "now"},
        {"/sbin/shutdown", "-h", "+2", "Going down; cancel it"},
        {"/sbin/shutdown", "-h", "+2", "m"},
        {"/sbin/shutdown", "-c"},
    };
    EXPECT_EQ(runner.runs(), expected);
    if (saved)
        setenv("DBUS_SYSTEM_BUS_ADDRESS", saved_value.c_str(), 1);
    else
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

TEST(SpawningCommandRunner, ReportsExitCodesAndStopsACommandThatOverruns) {
    linux_power::SpawningCommandRunner runner;
    const std::vector<std::string> ok{"/bin/true"}, failing{"/bin/false"}, slow{"/bin/sleep", "5"},
        relative{"true"};
    EXPECT_EQ(runner.run(ok, std::chrono::seconds(5)), 0);
    EXPECT_EQ(runner.run(failing, std::chrono::seconds(5)), 1);
    EXPECT_FALSE(runner.run(slow, std::chrono::milliseconds(100)));
    EXPECT_FALSE(runner.run(relative, std::chrono::seconds(5)));
}

}  // namespace
}  // namespace zm::platform
