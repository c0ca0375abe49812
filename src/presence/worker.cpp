#include "presence/worker.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <system_error>
#include <thread>

#include "base/fatal.hpp"
#include "desktop/main_window.hpp"
#include "presence/presence_state.hpp"
#include "presence/scan.hpp"
#include "shell/app.hpp"

namespace zm::presence {
namespace {

constexpr std::string_view PRESENCE_EVENT = "zm-desktop-presence";

bool sharing_on(const PresenceState& state) {
    return !state.stopping && state.config.with([](const PresenceConfig& c) { return c.enabled; });
}

template <class F>
void start_detached(F body, const char* what) {
    try {
        std::thread(std::move(body)).detach();
    } catch (const std::system_error& error) {
        fatal(std::string("presence: the ") + what + " thread could not start: " + error.what());
    }
}

void worker_loop(const std::shared_ptr<App>& app) {
    PresenceState& state = app->state<PresenceState>();
    for (;;) {
        while (sharing_on(state)) {
            presence_tick(*app);
            app->clock().sleep_for(PRESENCE_TICK_INTERVAL);
        }
        state.worker_running = false;
        // Sharing may have been switched back on after the last look, while a start still saw
        // this worker running: go on then, or sharing would stay dead while enabled.
        if (!sharing_on(state) || state.worker_running.exchange(true)) return;
    }
}

void refresh_loop(const std::shared_ptr<App>& app) {
    auto& queue = app->state<PresenceState>().refreshes;
    for (;;) {
        presence_tick(*app);
        const bool again = queue.with([](PresenceState::RefreshQueue& q) {
            q.running = std::exchange(q.pending, false);
            return q.running;
        });
        if (!again) return;
    }
}

// Connecting is all the accept loop needs to wake; the answer does not matter.
void poke_loopback_port(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        errno == EINPROGRESS) {
        pollfd waiting{.fd = fd, .events = POLLOUT, .revents = 0};
        (void)::poll(&waiting, 1, static_cast<int>(BRIDGE_WAKE_TIMEOUT.count()));
    }
    ::close(fd);
}

}  // namespace

void start_presence_worker(App& app) {
    PresenceState& state = app.state<PresenceState>();
    if (!sharing_on(state) || state.worker_running.exchange(true)) return;
    start_detached([app = app.shared_from_this()] { worker_loop(app); }, "worker");
}

void presence_tick(App& app) {
    if (sharing_on(app.state<PresenceState>())) {
        scan_presence(app, true);
    } else {
        withdraw_presence_activity(app);
    }
}

void request_presence_refresh(App& app) {
    const bool start = app.state<PresenceState>().refreshes.with([](PresenceState::RefreshQueue& q) {
        if (q.running) {
            q.pending = true;
            return false;
        }
        q.running = true;
        return true;
    });
    if (start) start_detached([app = app.shared_from_this()] { refresh_loop(app); }, "refresh");
}

void share_presence_activity(App& app, const std::optional<PresenceActivity>& candidate) {
    PresenceState& state = app.state<PresenceState>();
    std::lock_guard share(state.share_mutex);
    if (!sharing_on(state)) return;
    const bool changed = state.current.with([&](std::optional<PresenceActivity>& current) {
        if (current == candidate) return false;
        current = candidate;
        return true;
    });
    if (changed) emit_presence_activity(app, candidate);
}

void withdraw_presence_activity(App& app) {
    PresenceState& state = app.state<PresenceState>();
    std::lock_guard share(state.share_mutex);
    if (state.current.take()) emit_presence_activity(app, std::nullopt);
}

void emit_presence_activity(App& app, const std::optional<PresenceActivity>& activity) {
    desktop::dispatch_main_event(app, PRESENCE_EVENT, activity ? to_json(*activity) : OrderedJson(nullptr));
}

void stop_presence(App& app) {
    PresenceState& state = app.state<PresenceState>();
    {
        std::lock_guard share(state.share_mutex);
        state.stopping = true;
        (void)state.current.take();
    }
    if (const std::uint16_t port = state.bridge_port) poke_loopback_port(port);
}

}  // namespace zm::presence
