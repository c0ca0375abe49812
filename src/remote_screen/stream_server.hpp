#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "remote_screen/records.hpp"
#include "remote_screen/stream_shared.hpp"

namespace zm {
class App;
}

namespace zm::remote_screen {

// At most this many stream connections are served at once.
inline constexpr int MAX_STREAM_CONNECTIONS = 16;

// The slots of a server's connections. A connection that is still reading its request head may
// lose its slot: a newcomer that finds every slot taken takes the place of the oldest such
// connection, so clients that trickle their heads can never keep the viewer out. A connection
// that has read its head (a viewer, a reply under way) keeps its slot; when all of them have, a
// newcomer is turned away.
class ConnectionSlots {
public:
    // One connection's hold on a slot; fields are guarded by the slots' lock.
    struct Ticket {
        // Ends the connection from any thread while it reads its head; set once its loop exists.
        std::function<void()> end_reading;
        bool reading = true;
        bool evicted = false;
    };

    // A slot for a connection just accepted, or nullptr when there is none to be had.
    std::shared_ptr<Ticket> admit();
    // Gives the connection its way to be ended while it reads; false when it was evicted already.
    bool watch(Ticket& ticket, std::function<void()> end_reading);
    // The connection has read its request head and keeps its slot from now on; false when it was
    // evicted before that.
    bool keep(Ticket& ticket);
    // The connection has ended: its slot is free, unless a newcomer has taken it already.
    void release(Ticket& ticket);

private:
    std::mutex mutex_;
    int taken_ = 0;
    std::deque<std::shared_ptr<Ticket>> reading_;  // oldest first
};

// One started server: what its accept thread and connections share.
struct StreamServerRun {
    std::shared_ptr<App> app;
    StreamShared& shared;
    std::uint64_t generation;
    // Captures of all this server's connections take turns.
    std::mutex capture_mutex;
    ConnectionSlots slots;

    // Still the server that was started: not stopped, not restarted.
    bool current() const { return shared.running && shared.generation == generation; }
};

// Stops any running server, then listens on 127.0.0.1 at a port the system picks, with a new
// token. Errors: "loopback_bind: ..." or "loopback_addr: ..." with the system's text.
std::expected<StreamStartInfo, std::string> start_stream_server(App& app, const StreamSettings& settings);

// Ends the server and every session; true when a port was open.
bool stop_stream_server(StreamShared& shared);

}  // namespace zm::remote_screen
