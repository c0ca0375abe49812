#include "shell/gtk/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include <glib-unix.h>

namespace zm::shell::gtk {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int MAX_READERS = 8;
constexpr auto RETRY_WAIT = std::chrono::milliseconds(100);
constexpr std::uint8_t ACK = 1;

std::string system_error(const char* step) {
    return std::string(step) + ": " + std::strerror(errno);
}

std::optional<sockaddr_un> unix_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// Waits until the socket is ready for `events` or the deadline passes.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

// Reads all of `size` before the deadline; a peer that trickles bytes gains no time.
bool read_exact(int fd, std::uint8_t* data, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
        if (!wait_ready(fd, POLLIN, deadline)) return false;
        const ssize_t n = ::recv(fd, data, size, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool write_all(int fd, const std::uint8_t* data, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
        if (!wait_ready(fd, POLLOUT, deadline)) return false;
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool peer_is_this_user(int fd) {
    ucred cred{};
    socklen_t length = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && cred.uid == geteuid();
}

}  // namespace

UnixSingleInstance::UnixSingleInstance(EventLoop& loop, std::filesystem::path folder, std::string name,
                                       Timing timing)
    : shared_(std::make_shared<Shared>(loop)),
      folder_(std::move(folder)),
      socket_name_(name + ".sock"),
      lock_path_(folder_ / (name + ".lock")),
      timing_(timing) {}

UnixSingleInstance::~UnixSingleInstance() {
    if (source_) g_source_remove(source_);
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (folder_fd_ >= 0) ::close(folder_fd_);
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::expected<std::string, std::string> UnixSingleInstance::socket_address_path() {
    const std::string full = (folder_ / socket_name_).string();
    if (unix_address(full)) return full;
    // A long home folder without a runtime folder: the kernel resolves the short path through
    // the folder's descriptor to the very same file, with the same permissions.
    if (folder_fd_ < 0) folder_fd_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd_ < 0) return std::unexpected(system_error("open folder"));
    const std::string reached = "/proc/self/fd/" + std::to_string(folder_fd_) + "/" + socket_name_;
    if (!unix_address(reached)) return std::unexpected("socket name too long: " + socket_name_);
    return reached;
}

bool UnixSingleInstance::try_lock() {
    return flock(lock_fd_, LOCK_EX | LOCK_NB) == 0;
}

std::expected<UnixSingleInstance::Role, UnixSingleInstance::ClaimError> UnixSingleInstance::claim(
    const InstanceMessage& message) {
    std::error_code ec;
    if (std::filesystem::create_directories(folder_, ec)) {
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, ec);
    }
    lock_fd_ = ::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd_ < 0) return std::unexpected(ClaimError{false, system_error("open lock")});
    if (!try_lock()) {
        if (errno != EWOULDBLOCK) return std::unexpected(ClaimError{false, system_error("lock")});
        // Another instance runs. It may be starting, busy with other launches or stalled for a
        // moment: keep offering the launch for a while, and take over if it ends meanwhile.
        const auto give_up = Clock::now() + timing_.hand_over_patience;
        std::string last_error;
        for (;;) {
            auto handed = hand_over_once(message);
            if (handed) return Role::handed_over;
            last_error = handed.error();
            if (try_lock()) break;
            if (Clock::now() + RETRY_WAIT > give_up)
                return std::unexpected(
                    ClaimError{true, "the running instance did not take the launch (" + last_error + ")"});
            std::this_thread::sleep_for(RETRY_WAIT);
        }
    }
    // The lock is ours: this is the one instance, even when later launches cannot reach it
    // (they then say so and end).
    (void)listen_on_socket();
    return Role::first;
}

std::expected<void, std::string> UnixSingleInstance::listen_on_socket() {
    const auto path = socket_address_path();
    if (!path) return std::unexpected(path.error());
    const auto address = unix_address(*path);
    // A socket file left behind belongs to no live instance, since the lock is ours.
    ::unlink(path->c_str());
    listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ < 0) return std::unexpected(system_error("socket"));
    const mode_t old_mask = umask(0177);
    const int bound = bind(listen_fd_, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    umask(old_mask);
    if (bound != 0 || listen(listen_fd_, MAX_READERS) != 0) {
        const std::string error = system_error(bound != 0 ? "bind" : "listen");
        ::close(listen_fd_);
        listen_fd_ = -1;
        return std::unexpected(error);
    }
    return {};
}

std::expected<void, std::string> UnixSingleInstance::hand_over_once(const InstanceMessage& message) {
    const auto path = socket_address_path();
    if (!path) return std::unexpected(path.error());
    const auto address = unix_address(*path);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(system_error("socket"));
    if (connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        const std::string error = system_error("connect");
        ::close(fd);
        return std::unexpected(error);
    }
    const auto deadline = Clock::now() + timing_.peer_deadline;
    const auto frame = encode_instance_message(message);
    std::uint8_t ack = 0;
    const bool done = peer_is_this_user(fd) && write_all(fd, frame.data(), frame.size(), deadline) &&
                      read_exact(fd, &ack, 1, deadline) && ack == ACK;
    ::close(fd);
    if (!done) return std::unexpected(std::string("no acknowledgement"));
    return {};
}

void UnixSingleInstance::start() {
    if (listen_fd_ >= 0 && !source_)
        source_ = g_unix_fd_add(listen_fd_, G_IO_IN, &UnixSingleInstance::on_readable, this);
}

gboolean UnixSingleInstance::on_readable(gint fd, GIOCondition /*condition*/, gpointer self) {
    auto& instance = *static_cast<UnixSingleInstance*>(self);
    for (;;) {
        const int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) break;
        if (!peer_is_this_user(client) || instance.shared_->readers >= MAX_READERS) {
            ::close(client);
            continue;
        }
        serve(instance.shared_, client, instance.timing_.peer_deadline);
    }
    return G_SOURCE_CONTINUE;
}

void UnixSingleInstance::serve(std::shared_ptr<Shared> shared, int client, std::chrono::milliseconds limit) {
    ++shared->readers;
    // A slow peer must not hold up the loop: the read has a thread and one deadline of its own.
    std::thread([shared, client, limit] {
        const auto deadline = Clock::now() + limit;
        std::uint8_t head[INSTANCE_HEAD];
        std::optional<InstanceMessage> message;
        if (read_exact(client, head, sizeof head, deadline)) {
            if (const auto length = instance_body_length(head)) {
                std::vector<std::uint8_t> body(*length);
                if (read_exact(client, body.data(), body.size(), deadline)) {
                    if (auto decoded = decode_instance_body(body)) message = std::move(*decoded);
                }
            }
        }
        // A launch that stopped waiting has closed its end and offers the same launch again:
        // only an acknowledged one is acted on, so no link is handled twice.
        if (message && write_all(client, &ACK, 1, deadline)) {
            shared->loop.post(
                [shared, message = std::move(*message)]() mutable { shared->deliver(std::move(message)); });
        }
        --shared->readers;
        ::close(client);
    }).detach();
}

void UnixSingleInstance::on_second_instance(Handler handler) {
    std::lock_guard lock(shared_->mutex);
    shared_->handler = std::move(handler);
}

void UnixSingleInstance::set_pre_handler(std::function<void(const std::vector<std::string>&)> pre) {
    std::lock_guard lock(shared_->mutex);
    shared_->pre = std::move(pre);
}

void UnixSingleInstance::Shared::deliver(InstanceMessage message) {
    Handler handler_copy;
    std::function<void(const std::vector<std::string>&)> pre_copy;
    {
        std::lock_guard lock(mutex);
        handler_copy = handler;
        pre_copy = pre;
    }
    if (pre_copy) pre_copy(message.args);
    if (handler_copy) handler_copy(message.args, message.cwd);
}

}  // namespace zm::shell::gtk
