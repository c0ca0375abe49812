#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>

#include "remote_screen/records.hpp"
#include "remote_screen/stream_shared.hpp"

namespace zm {
class App;
}

namespace zm::remote_screen {

// At most this many stream connections are served at once; more are closed at once.
inline constexpr int MAX_STREAM_CONNECTIONS = 16;

// One started server: what its accept thread and connections share.
struct StreamServerRun {
    std::shared_ptr<App> app;
    StreamShared& shared;
    std::uint64_t generation;
    // Captures of all this server's connections take turns.
    std::mutex capture_mutex;
    std::atomic<int> connections{0};

    // Still the server that was started: not stopped, not restarted.
    bool current() const { return shared.running && shared.generation == generation; }
};

// Stops any running server, then listens on 127.0.0.1 at a port the system picks, with a new
// token. Errors: "loopback_bind: ..." or "loopback_addr: ..." with the system's text.
std::expected<StreamStartInfo, std::string> start_stream_server(App& app, const StreamSettings& settings);

// Ends the server and every session; true when a port was open.
bool stop_stream_server(StreamShared& shared);

}  // namespace zm::remote_screen
