#include "shell/gtk/single_instance.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>

#include "shell/gtk/gtk_loop.hpp"
#include "temp_folder.hpp"

namespace zm::shell::gtk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SingleInstanceTest : public TempFolderTest {
  protected:
    // Runs the main context (where the listener and the loop's tasks live) until `done`, for a
    // bounded time.
    template <class F>
    bool pump_until(F done) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            g_main_context_iteration(nullptr, FALSE);
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    GtkEventLoop loop_;
};

TEST_F(SingleInstanceTest, ASecondLaunchHandsOverAndTheFirstReceivesIt) {
    fs::create_directories(root_);
    std::ofstream(root_ / "t.sock") << "left behind by a crash";
    UnixSingleInstance first(loop_, root_, "t");
    ASSERT_EQ(first.claim({{"zolmar-desktop"}, "/"}), UnixSingleInstance::Role::first);
    first.start();
    EXPECT_EQ(fs::status(root_ / "t.sock").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    std::vector<std::string> seen_pre, seen_args;
    std::string seen_cwd;
    first.set_pre_handler([&](const std::vector<std::string>& args) { seen_pre = args; });
    first.on_second_instance([&](const std::vector<std::string>& args, const std::string& cwd) {
        seen_args = args;
        seen_cwd = cwd;
    });

    const InstanceMessage message{{"/usr/bin/zolmar-desktop", "zolmar://open?to=/x"}, "/home/u"};
    auto second = std::async(std::launch::async, [&] {
        GtkEventLoop unused;
        UnixSingleInstance later(unused, root_, "t");
        return later.claim(message);
    });
    ASSERT_TRUE(
        pump_until([&] { return !seen_args.empty() && second.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(second.get(), UnixSingleInstance::Role::handed_over);
    EXPECT_EQ(seen_args, message.args);
    EXPECT_EQ(seen_pre, message.args);
    EXPECT_EQ(seen_cwd, "/home/u");
}

TEST_F(SingleInstanceTest, GarbageFromAPeerIsDropped) {
    UnixSingleInstance first(loop_, root_, "t");
    ASSERT_EQ(first.claim({{"z"}, "/"}), UnixSingleInstance::Role::first);
    first.start();
    int calls = 0;
    first.on_second_instance([&](const std::vector<std::string>&, const std::string&) { ++calls; });

    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (root_ / "t.sock").c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const char garbage[] = "GET / HTTP/1.1\r\n\r\n";
    ASSERT_GT(write(fd, garbage, sizeof garbage), 0);
    // The instance closes the connection (a reset, as our bytes stay unread) without
    // acknowledging anything.
    char reply = 0;
    ssize_t n = -1;
    ASSERT_TRUE(pump_until([&] {
        n = recv(fd, &reply, 1, MSG_DONTWAIT);
        return n >= 0 || errno != EAGAIN;
    }));
    EXPECT_LE(n, 0);
    close(fd);
    for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace zm::shell::gtk
