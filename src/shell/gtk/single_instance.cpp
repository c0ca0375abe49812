#include "shell/gtk/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include <glib-unix.h>

namespace zm::shell::gtk {
namespace {

constexpr int MAX_READERS = 8;
constexpr auto IO_TIMEOUT = std::chrono::seconds(3);
constexpr auto CONNECT_PATIENCE = std::chrono::seconds(5);
constexpr std::uint8_t ACK = 1;

std::string system_error(const char* step) {
    return std::string(step) + ": " + std::strerror(errno);
}

std::expected<sockaddr_un, std::string> socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof(address.sun_path)) return std::unexpected("socket path too long: " + text);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

void set_timeouts(int fd) {
    timeval tv{};
    tv.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(IO_TIMEOUT).count();
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool read_exact(int fd, std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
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

std::expected<void, std::string> hand_over(const std::filesystem::path& socket_path,
                                           const InstanceMessage& message) {
    const auto address = socket_address(socket_path);
    if (!address) return std::unexpected(address.error());
    const auto deadline = std::chrono::steady_clock::now() + CONNECT_PATIENCE;
    for (;;) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return std::unexpected(system_error("socket"));
        if (connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
            set_timeouts(fd);
            const auto frame = encode_instance_message(message);
            std::uint8_t ack = 0;
            const bool done = peer_is_this_user(fd) && write_all(fd, frame.data(), frame.size()) &&
                              read_exact(fd, &ack, 1) && ack == ACK;
            ::close(fd);
            if (done) return {};
            return std::unexpected("the running instance did not take the launch");
        }
        const std::string error = system_error("connect");
        ::close(fd);
        // The first instance holds the lock but may not listen yet.
        if (std::chrono::steady_clock::now() > deadline) return std::unexpected(error);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

UnixSingleInstance::UnixSingleInstance(EventLoop& loop, std::filesystem::path folder, std::string name)
    : shared_(std::make_shared<Shared>(loop)),
      socket_path_(folder / (name + ".sock")),
      lock_path_(folder / (name + ".lock")) {}

UnixSingleInstance::~UnixSingleInstance() {
    if (source_) g_source_remove(source_);
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::expected<UnixSingleInstance::Role, std::string> UnixSingleInstance::claim(
    const InstanceMessage& message) {
    std::error_code ec;
    const auto folder = lock_path_.parent_path();
    if (std::filesystem::create_directories(folder, ec)) {
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
    }
    lock_fd_ = ::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd_ < 0) return std::unexpected(system_error("open lock"));
    if (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return std::unexpected(system_error("lock"));
        ::close(lock_fd_);
        lock_fd_ = -1;
        auto handed = hand_over(socket_path_, message);
        if (!handed) return std::unexpected(handed.error());
        return Role::handed_over;
    }
    // The lock is ours, so a socket file left behind belongs to no live instance.
    const auto address = socket_address(socket_path_);
    if (!address) return std::unexpected(address.error());
    ::unlink(socket_path_.c_str());
    listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ < 0) return std::unexpected(system_error("socket"));
    const mode_t old_mask = umask(0177);
    const int bound = bind(listen_fd_, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    umask(old_mask);
    if (bound != 0) return std::unexpected(system_error("bind"));
    if (listen(listen_fd_, 8) != 0) return std::unexpected(system_error("listen"));
    return Role::first;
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
        serve(instance.shared_, client);
    }
    return G_SOURCE_CONTINUE;
}

void UnixSingleInstance::serve(std::shared_ptr<Shared> shared, int client) {
    ++shared->readers;
    // A slow peer must not hold up the loop: the read has a thread and a time limit of its own.
    std::thread([shared, client] {
        set_timeouts(client);
        std::uint8_t head[INSTANCE_HEAD];
        std::optional<InstanceMessage> message;
        if (read_exact(client, head, sizeof head)) {
            if (const auto length = instance_body_length(head)) {
                std::vector<std::uint8_t> body(*length);
                if (read_exact(client, body.data(), body.size())) {
                    if (auto decoded = decode_instance_body(body)) message = std::move(*decoded);
                }
            }
        }
        if (message) {
            write_all(client, &ACK, 1);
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
