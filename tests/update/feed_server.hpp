#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zm::update::testing {

// A small HTTP/1.1 server on 127.0.0.1 that answers each path as told, records the requests it
// received, and can hold answers back (a stalled feed) until released or stopped.
class FeedServer {
public:
    struct Answer {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        bool stall = false;           // accept the request, then send nothing
        bool announce_length = true;  // send Content-Length (else close-delimited)
    };
    struct Request {
        std::string path;
        std::string head;  // request line and headers as received
    };

    FeedServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("the test feed could not listen");
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    ~FeedServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        released_.notify_all();
        acceptor_.join();
        for (auto& t : connections_) t.join();
        ::close(listener_);
    }
    FeedServer(const FeedServer&) = delete;
    FeedServer& operator=(const FeedServer&) = delete;

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    void answer(const std::string& path, Answer answer) {
        std::lock_guard lock(mutex_);
        answers_[path] = std::move(answer);
    }
    // Lets every held-back answer go (as a 200 of its body), and no later one is held.
    void release() {
        {
            std::lock_guard lock(mutex_);
            for (auto& [path, answer] : answers_) answer.stall = false;
            released_flag_ = true;
        }
        released_.notify_all();
    }
    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::size_t count(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& r : requests())
            if (r.path == path) ++n;
        return n;
    }

private:
    void accept_loop() {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
            }
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            connections_.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd) {
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        const auto first_space = head.find(' ');
        const std::string path =
            head.substr(first_space + 1, head.find(' ', first_space + 1) - first_space - 1);
        Answer answer;
        {
            std::unique_lock lock(mutex_);
            requests_.push_back({path, head.substr(0, head.find("\r\n\r\n") + 2)});
            const auto it = answers_.find(path);
            answer = it != answers_.end() ? it->second : Answer{.status = 404};
            if (answer.stall && !released_flag_)
                released_.wait(lock, [&] { return stopping_ || released_flag_; });
        }
        std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " X\r\nConnection: close\r\n";
        for (const auto& [name, value] : answer.headers) out += name + ": " + value + "\r\n";
        if (answer.announce_length) out += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
        out += "\r\n" + answer.body;
        for (std::size_t sent = 0; sent < out.size();) {
            const ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(fd, SHUT_WR);
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
        ::close(fd);
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    std::vector<std::thread> connections_;  // touched by the acceptor only, joined at the end
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool stopping_ = false;
    bool released_flag_ = false;
    std::map<std::string, Answer> answers_;
    std::vector<Request> requests_;
};

}  // namespace zm::update::testing
