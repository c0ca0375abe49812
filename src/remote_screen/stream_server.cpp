#include "remote_screen/stream_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

#include "base/encoding.hpp"
#include "base/files.hpp"
#include "remote_screen/screen_capture_state.hpp"
#include "remote_screen/stream_connection.hpp"
#include "shell/app.hpp"

namespace zm::remote_screen {
namespace {

using namespace std::chrono_literals;

// How often the accept loop looks at its generation while nobody connects.
constexpr auto ACCEPT_POLL = 15ms;
constexpr auto TRANSIENT_PAUSE = 15ms;
// Out of descriptors: give the connections time to end before trying again.
constexpr auto DESCRIPTOR_PAUSE = 200ms;
constexpr std::size_t TOKEN_BYTES = 32;

bool transient_accept_error(int error) {
    switch (error) {
        case ECONNABORTED:
        case EINTR:
        case EPROTO:
        case ENOBUFS:
        case ENOMEM:
        case EMFILE:
        case ENFILE:
        case EAGAIN:
            return true;
        default:
            return false;
    }
}

bool loopback_peer(const sockaddr_storage& peer) {
    if (peer.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(peer);
        return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
    }
    if (peer.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer);
        return IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr);
    }
    return false;
}

void hand_over(const std::shared_ptr<StreamServerRun>& run, int fd) {
    const auto accepted = std::chrono::steady_clock::now();
    auto ticket = run->slots.admit();
    if (!ticket) {
        ::close(fd);
        return;
    }
    try {
        std::thread([run, fd, ticket, accepted] {
            serve_stream_connection(run, fd, *ticket, accepted);
        }).detach();
    } catch (const std::system_error&) {
        run->slots.release(*ticket);
        ::close(fd);
    }
}

// Polls rather than blocks, so a stop is noticed without touching the listener from outside.
void stream_accept_thread(std::shared_ptr<StreamServerRun> run, int listener) {
    while (run->current()) {
        pollfd ready{listener, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(ACCEPT_POLL.count()));
        if (polled == 0) continue;
        if (polled < 0) {
            if (errno == EINTR) continue;
            break;
        }
        sockaddr_storage peer{};
        socklen_t peer_length = sizeof peer;
        const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &peer_length, SOCK_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if (!transient_accept_error(error)) break;
            std::this_thread::sleep_for(error == EMFILE || error == ENFILE ? DESCRIPTOR_PAUSE
                                                                           : TRANSIENT_PAUSE);
            continue;
        }
        if (!loopback_peer(peer) || !run->current()) {
            ::close(fd);
            continue;
        }
        hand_over(run, fd);
    }
    ::close(listener);
}

}  // namespace

std::shared_ptr<ConnectionSlots::Ticket> ConnectionSlots::admit() {
    auto ticket = std::make_shared<Ticket>();
    std::lock_guard lock(mutex_);
    if (taken_ < MAX_STREAM_CONNECTIONS) {
        ++taken_;
    } else if (!reading_.empty()) {
        // The oldest reader's slot passes to the newcomer as it is.
        const std::shared_ptr<Ticket> oldest = std::move(reading_.front());
        reading_.pop_front();
        oldest->evicted = true;
        if (oldest->end_reading) oldest->end_reading();
    } else {
        return nullptr;
    }
    reading_.push_back(ticket);
    return ticket;
}

bool ConnectionSlots::watch(Ticket& ticket, std::function<void()> end_reading) {
    std::lock_guard lock(mutex_);
    if (ticket.evicted) return false;
    ticket.end_reading = std::move(end_reading);
    return true;
}

bool ConnectionSlots::keep(Ticket& ticket) {
    std::lock_guard lock(mutex_);
    if (ticket.evicted) return false;
    ticket.reading = false;
    std::erase_if(reading_, [&](const std::shared_ptr<Ticket>& t) { return t.get() == &ticket; });
    return true;
}

void ConnectionSlots::release(Ticket& ticket) {
    std::lock_guard lock(mutex_);
    // What it would end is about to be gone.
    ticket.end_reading = nullptr;
    if (ticket.evicted) return;
    if (ticket.reading)
        std::erase_if(reading_, [&](const std::shared_ptr<Ticket>& t) { return t.get() == &ticket; });
    --taken_;
}

std::expected<StreamStartInfo, std::string> start_stream_server(App& app, const StreamSettings& settings) {
    StreamShared& shared = app.state<ScreenCaptureState>().stream;
    stop_stream_server(shared);
    const std::string token = hex_string(random_bytes(TOKEN_BYTES));

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener < 0) return std::unexpected("loopback_bind: " + files::os_error_text(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, SOMAXCONN) != 0) {
        const int error = errno;
        ::close(listener);
        return std::unexpected("loopback_bind: " + files::os_error_text(error));
    }
    socklen_t length = sizeof address;
    if (::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int error = errno;
        ::close(listener);
        return std::unexpected("loopback_addr: " + files::os_error_text(error));
    }
    const std::uint16_t port = ntohs(address.sin_port);

    const std::uint64_t generation = ++shared.generation;
    shared.token.set(token);
    shared.settings.set(settings);
    shared.port = port;
    shared.running = true;

    auto run = std::make_shared<StreamServerRun>(app.shared_from_this(), shared, generation);
    try {
        std::thread(stream_accept_thread, run, listener).detach();
    } catch (const std::system_error& error) {
        stop_stream_server(shared);
        ::close(listener);
        return std::unexpected("loopback_bind: " + std::string(error.what()));
    }
    return StreamStartInfo{port, token};
}

bool stop_stream_server(StreamShared& shared) {
    shared.running = false;
    ++shared.generation;
    ++shared.viewer_counter;
    const std::uint16_t old_port = shared.port.exchange(0);
    shared.token.set(std::string());
    shared.notifier.notify();
    return old_port != 0;
}

}  // namespace zm::remote_screen
