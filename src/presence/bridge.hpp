#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace zm {
class App;
}

namespace zm::presence {

inline constexpr std::uint16_t BRIDGE_DEFAULT_PORT = 47831;
// Each read and write of a connection waits at most this long, so a client that stops sending is
// dropped this long after its last bytes ...
inline constexpr std::chrono::seconds BRIDGE_IO_TIMEOUT{2};
// ... and a connection is done reading this long after it was accepted, however it trickles.
inline constexpr std::chrono::seconds BRIDGE_CONNECTION_DEADLINE{5};

// The time limits above, as the bridge reads them when it starts; tests lengthen them to hold a
// slow client for as long as they look at it.
struct BridgeTimes {
    std::chrono::milliseconds io = BRIDGE_IO_TIMEOUT;
    std::chrono::milliseconds connection = BRIDGE_CONNECTION_DEADLINE;
};

// Connections served side by side; one more drops the oldest. Each holds at most
// BRIDGE_BUFFER_MAX bytes of request (and one read more) and one reply.
inline constexpr std::size_t BRIDGE_MAX_CONNECTIONS = 16;

// Starts the loopback HTTP server the browser extension reports to, once per process: on
// presence's wanted port (BRIDGE_DEFAULT_PORT unless a test chose another), else on any free
// port. Nothing when presence has stopped; no error when no port can be had.
void start_presence_bridge(App& app);

}  // namespace zm::presence
