#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <glib.h>

#include "shell/event_loop.hpp"
#include "shell/facilities.hpp"
#include "shell/gtk/instance_message.hpp"

namespace zm::shell::gtk {

struct InstanceTiming {
    // All a peer may take to send its launch, however it trickles the bytes.
    std::chrono::milliseconds peer_deadline{3000};
    // How long a later launch keeps trying to hand over to a running instance that is busy,
    // stalled or still starting.
    std::chrono::milliseconds hand_over_patience{10000};
};

// One instance per user, through a Unix socket that only this user can reach: the first launch
// holds a lock file and listens; a later one hands its arguments and working folder over and
// ends. Peers of another uid are refused.
class UnixSingleInstance final : public SingleInstance {
public:
    enum class Role { first, handed_over };

    using Timing = InstanceTiming;

    struct ClaimError {
        // Another instance holds the lock: this launch must not run as a second one.
        bool held_elsewhere = false;
        std::string text;
    };

    // `folder` holds the socket and its lock file (the runtime folder, else the data folder).
    UnixSingleInstance(EventLoop& loop, std::filesystem::path folder, std::string name, Timing timing = {});
    ~UnixSingleInstance() override;

    // Becomes the running instance, or hands `message` to the one that runs. When the lock
    // cannot be taken for another reason the error says so (held_elsewhere false) and the
    // caller runs without the facility.
    std::expected<Role, ClaimError> claim(const InstanceMessage& message);
    // Starts accepting later launches on the loop (after claim() answered `first`).
    void start();

    void on_second_instance(Handler handler) override;
    // Runs before the handler with each later launch's arguments (the deep-link facility).
    void set_pre_handler(std::function<void(const std::vector<std::string>&)> pre);

private:
    // What the reading threads share with the instance; they may outlive it.
    struct Shared {
        explicit Shared(EventLoop& loop) : loop(loop) {}
        EventLoop& loop;
        std::atomic<int> readers{0};
        std::mutex mutex;
        Handler handler;
        std::function<void(const std::vector<std::string>&)> pre;
        void deliver(InstanceMessage message);
    };

    static gboolean on_readable(gint fd, GIOCondition condition, gpointer self);
    static void serve(std::shared_ptr<Shared> shared, int client, std::chrono::milliseconds deadline);
    bool try_lock();
    std::expected<void, std::string> listen_on_socket();
    std::expected<void, std::string> hand_over_once(const InstanceMessage& message);
    // The socket's address: its path, or when that does not fit an address, the same file
    // reached through a descriptor of the folder.
    std::expected<std::string, std::string> socket_address_path();

    std::shared_ptr<Shared> shared_;
    std::filesystem::path folder_;
    std::string socket_name_;
    std::filesystem::path lock_path_;
    Timing timing_;
    int lock_fd_ = -1;
    int folder_fd_ = -1;
    int listen_fd_ = -1;
    guint source_ = 0;
};

}  // namespace zm::shell::gtk
