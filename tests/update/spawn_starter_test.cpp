#include "platform/linux/spawn_starter.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "update_fixture.hpp"

namespace zm::platform {
namespace {

TEST(SpawnStarter, StartsTheProgramWithEachArgumentExactlyAsGivenAndNoShell) {
    const auto dir = update::testing::make_temp_dir("zm_spawn");
    const auto script = dir / "record.sh";
    const auto out = dir / "args.txt";
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '"
                          << out.string() << ".tmp'\nmv '" << out.string() << ".tmp' '" << out.string()
                          << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);

    // Were a shell involved, it would make this file.
    const std::string substitution = "$(touch '" + (dir / "pwned").string() + "')";
    SpawnStarter starter;
    ASSERT_TRUE(starter.start(script, {script.string(), "/P", "two words", substitution, "a;b", ""}));
    ASSERT_TRUE(update::testing::eventually([&] { return std::filesystem::exists(out); }));
    std::ostringstream text;
    text << std::ifstream(out).rdbuf();
    EXPECT_EQ(text.str(), "[/P]\n[two words]\n[" + substitution + "]\n[a;b]\n[]\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));

    const auto missing = starter.start(dir / "missing", {"missing"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
    std::filesystem::remove_all(dir);
}

TEST(SpawnStarter, TheProgramGetsNoDescriptorOfOursButTheStandardThree) {
    const auto dir = update::testing::make_temp_dir("zm_spawn_fds");
    const auto script = dir / "fds.sh";
    const auto out = dir / "fds.txt";
    // As a listening socket opened without close-on-exec would be.
    constexpr int LEAKABLE = 100;
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::dup2(ends[1], LEAKABLE), LEAKABLE);
    std::ofstream(script) << "#!/bin/sh\nfor fd in 0 1 2 " << LEAKABLE
                          << "; do [ -e /proc/$$/fd/$fd ] && printf '%s ' $fd; done > '" << out.string()
                          << ".tmp'\nmv '" << out.string() << ".tmp' '" << out.string() << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);

    ASSERT_TRUE(SpawnStarter().start(script, {script.string()}));
    ::close(LEAKABLE);
    ::close(ends[0]);
    ::close(ends[1]);
    ASSERT_TRUE(update::testing::eventually([&] { return std::filesystem::exists(out); }));
    std::ostringstream text;
    text << std::ifstream(out).rdbuf();
    EXPECT_EQ(text.str(), "0 1 2 ");
    std::filesystem::remove_all(dir);
}

TEST(SpawnStarter, TheCheckRefusesWhatCouldNotBeRunAndPassesWhatCould) {
    const auto dir = update::testing::make_temp_dir("zm_spawn_check");
    const auto file = [&](const char* name, std::filesystem::perms mode) {
        std::ofstream(dir / name) << "#!/bin/sh\nexit 0\n";
        std::filesystem::permissions(dir / name, mode);
        return dir / name;
    };
    using std::filesystem::perms;
    struct Case {
        const char* name;
        std::filesystem::path program;
        std::string error;  // empty: may be run
    };
    const std::vector<Case> cases{
        {"a private executable file", file("runs.sh", perms::owner_all), ""},
        {"no execute bit, even for root", file("plain.sh", perms::owner_read | perms::owner_write),
         "Permission denied"},
        {"a folder", dir, "Permission denied"},
        {"missing", dir / "missing", "No such file or directory"},
    };
    SpawnStarter starter;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto checked = starter.check(c.program);
        EXPECT_EQ(checked ? "" : checked.error(), c.error);
    }
    std::filesystem::remove_all(dir);
}

// A home mounted noexec: the file is fine, the kernel still refuses to run it. Checked in a child
// with a mount namespace of its own (a user namespace too without root), so nothing outside sees
// the mount; 0 the check refused it, 1 it did not, 2 no namespace could be had.
int check_on_noexec_mount(const std::filesystem::path& dir) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const auto write_file = [](const char* path, const std::string& text) {
        const int fd = ::open(path, O_WRONLY);
        const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (fd >= 0) ::close(fd);
        return ok;
    };
    if (uid == 0) {
        if (::unshare(CLONE_NEWNS) != 0) return 2;
    } else if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !write_file("/proc/self/setgroups", "deny") ||
               !write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
               !write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        return 2;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOEXEC, "size=64k") != 0)
        return 2;
    const auto program = dir / "installer";
    const int fd = ::open(program.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0700);
    if (fd < 0 || ::write(fd, "#!/bin/sh\n", 10) != 10) return 2;
    ::close(fd);
    const auto checked = SpawnStarter().check(program);
    return !checked && checked.error() == "Permission denied" ? 0 : 1;
}

TEST(SpawnStarter, TheCheckRefusesAProgramOnAFileSystemMountedNoexec) {
    const auto dir = update::testing::make_temp_dir("zm_spawn_noexec");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(check_on_noexec_mount(dir));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace zm::platform
