#pragma once

#include <atomic>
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

// One instance per user, through a Unix socket that only this user can reach: the first launch
// holds a lock file and listens; a later one hands its arguments and working folder over and
// ends. Peers of another uid are refused.
class UnixSingleInstance final : public SingleInstance {
  public:
    enum class Role { first, handed_over };

    // `folder` holds the socket and its lock file (the runtime folder, else the data folder).
    UnixSingleInstance(EventLoop& loop, std::filesystem::path folder, std::string name);
    ~UnixSingleInstance() override;

    // Becomes the running instance, or hands `message` to the one that runs. An error means
    // neither worked; the caller runs without the facility.
    std::expected<Role, std::string> claim(const InstanceMessage& message);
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
    static void serve(std::shared_ptr<Shared> shared, int client);

    std::shared_ptr<Shared> shared_;
    std::filesystem::path socket_path_;
    std::filesystem::path lock_path_;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
    guint source_ = 0;
};

// The handover on its own, for a launch that found the lock taken: connects (retrying while
// the first instance is still starting), sends, and waits for the acknowledgement.
std::expected<void, std::string> hand_over(const std::filesystem::path& socket_path,
                                           const InstanceMessage& message);

}  // namespace zm::shell::gtk
