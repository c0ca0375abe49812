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
#include <thread>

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

// Short deadlines, so the tests wait little.
constexpr UnixSingleInstance::Timing QUICK{.peer_deadline = 300ms, .hand_over_patience = 2s};

std::future<std::expected<UnixSingleInstance::Role, UnixSingleInstance::ClaimError>> later_launch(
    const fs::path& folder, UnixSingleInstance::Timing timing = QUICK) {
    return std::async(std::launch::async, [folder, timing] {
        GtkEventLoop unused;
        UnixSingleInstance later(unused, folder, "t", timing);
        return later.claim({{"zolmar-desktop", "zolmar://open?to=/later"}, "/"});
    });
}

int connect_to(const fs::path& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

TEST_F(SingleInstanceTest, PeersTricklingBytesCannotKeepALaterLaunchOut) {
    UnixSingleInstance first(loop_, root_, "t", QUICK);
    ASSERT_EQ(first.claim({{"z"}, "/"}), UnixSingleInstance::Role::first);
    first.start();
    std::vector<std::string> seen;
    first.on_second_instance([&](const std::vector<std::string>& args, const std::string&) { seen = args; });

    // Every reader slot taken by a peer that sends one byte of the magic every 50 ms, for far
    // longer than the deadline of one peer.
    std::atomic<bool> stop{false};
    std::vector<std::thread> peers;
    for (int i = 0; i < 8; ++i) {
        const int fd = connect_to(root_ / "t.sock");
        ASSERT_GE(fd, 0);
        peers.emplace_back([fd, &stop] {
            for (int sent = 0; sent < 40 && !stop; ++sent) {
                if (send(fd, "Z", 1, MSG_NOSIGNAL) != 1) break;
                std::this_thread::sleep_for(50ms);
            }
            close(fd);
        });
    }
    auto later = later_launch(root_);
    const bool done =
        pump_until([&] { return later.wait_for(0s) == std::future_status::ready && !seen.empty(); });
    stop = true;
    for (auto& peer : peers) peer.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(later.get(), UnixSingleInstance::Role::handed_over);
    EXPECT_EQ(seen.back(), "zolmar://open?to=/later");
}

TEST_F(SingleInstanceTest, ALaunchOfferedAgainAfterAStallIsActedOnOnce) {
    UnixSingleInstance first(loop_, root_, "t", QUICK);
    ASSERT_EQ(first.claim({{"z"}, "/"}), UnixSingleInstance::Role::first);
    first.start();
    int launches = 0;
    first.on_second_instance([&](const std::vector<std::string>&, const std::string&) { ++launches; });
    auto later = later_launch(root_);
    // The loop stalls past one peer deadline: the first offer waits unread and is given up, the
    // second is still waiting when the loop runs again.
    std::this_thread::sleep_for(QUICK.peer_deadline + 200ms);
    ASSERT_TRUE(pump_until([&] { return later.wait_for(0s) == std::future_status::ready && launches > 0; }));
    EXPECT_EQ(later.get(), UnixSingleInstance::Role::handed_over);
    const auto settle = std::chrono::steady_clock::now() + 300ms;
    pump_until([&] { return std::chrono::steady_clock::now() > settle; });
    EXPECT_EQ(launches, 1);
}

TEST_F(SingleInstanceTest, ALaterLaunchNeverRunsBesideAStalledInstance) {
    UnixSingleInstance first(loop_, root_, "t", QUICK);
    ASSERT_EQ(first.claim({{"z"}, "/"}), UnixSingleInstance::Role::first);
    first.start();
    // The loop never runs here: the running instance accepts nothing.
    const auto later = later_launch(root_).get();
    ASSERT_FALSE(later);
    EXPECT_TRUE(later.error().held_elsewhere);
    EXPECT_TRUE(later.error().text.starts_with("the running instance did not take the launch"))
        << later.error().text;
}

TEST_F(SingleInstanceTest, ALaterLaunchTakesOverWhenTheRunningInstanceEnds) {
    auto first = std::make_unique<UnixSingleInstance>(loop_, root_, "t", QUICK);
    ASSERT_EQ(first->claim({{"z"}, "/"}), UnixSingleInstance::Role::first);
    auto later = later_launch(root_, {.peer_deadline = 100ms, .hand_over_patience = 5s});
    std::this_thread::sleep_for(300ms);
    first.reset();
    EXPECT_EQ(later.get(), UnixSingleInstance::Role::first);
}

TEST_F(SingleInstanceTest, AFolderTooLongForASocketAddressStillHandsOver) {
    const fs::path folder = root_ / std::string(120, 'h') / "run";
    ASSERT_GT((folder / "t.sock").string().size(), sizeof(sockaddr_un::sun_path));
    UnixSingleInstance first(loop_, folder, "t", QUICK);
    ASSERT_EQ(first.claim({{"z"}, "/"}), UnixSingleInstance::Role::first);
    first.start();
    std::vector<std::string> seen;
    first.on_second_instance([&](const std::vector<std::string>& args, const std::string&) { seen = args; });
    auto later = later_launch(folder);
    ASSERT_TRUE(pump_until([&] { return later.wait_for(0s) == std::future_status::ready && !seen.empty(); }));
    EXPECT_EQ(later.get(), UnixSingleInstance::Role::handed_over);
    EXPECT_TRUE(fs::exists(fs::symlink_status(folder / "t.sock")));
}

}  // namespace
}  // namespace zm::shell::gtk
