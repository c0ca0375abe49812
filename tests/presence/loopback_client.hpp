#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace zm::presence::testing {

// A plain TCP client on 127.0.0.1, so that tests see the bytes exactly as a browser would.
class LoopbackClient {
public:
    explicit LoopbackClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    }
    ~LoopbackClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool connected() const { return connected_; }

    // False when the server no longer takes bytes (it replied and closed, or reset).
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Everything the server sends until it closes, or until the time is up.
    std::string read_all(std::chrono::milliseconds limit = std::chrono::seconds(8)) {
        std::string out;
        const auto until = std::chrono::steady_clock::now() + limit;
        char buffer[4096];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            const auto n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n < 0) {
                reset_ = true;
                break;
            }
            if (n == 0) {
                closed_ = true;
                break;
            }
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }
    // After read_all: whether the stream ended in an orderly close, or in a reset.
    bool closed() const { return closed_; }
    bool reset() const { return reset_; }

private:
    int fd_;
    bool connected_ = false;
    bool closed_ = false;
    bool reset_ = false;
};

// One request, the whole reply.
inline std::string round_trip(std::uint16_t port, std::string_view request) {
    LoopbackClient client(port);
    if (!client.connected() || !client.send(request)) return {};
    return client.read_all();
}

}  // namespace zm::presence::testing
