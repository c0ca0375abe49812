#pragma once

#include <chrono>
#include <cstdint>

namespace zm {
class App;
}

namespace zm::presence {

inline constexpr std::uint16_t BRIDGE_DEFAULT_PORT = 47831;
// Each read and write of a connection waits at most this long ...
inline constexpr std::chrono::seconds BRIDGE_IO_TIMEOUT{2};
// ... and a connection, however it trickles, is done this long after it was accepted, so one
// slow client cannot keep the next one waiting for long.
inline constexpr std::chrono::seconds BRIDGE_CONNECTION_DEADLINE{5};

// Starts the loopback HTTP server the browser extension reports to, once per process: on
// presence's wanted port (BRIDGE_DEFAULT_PORT unless a test chose another), else on any free
// port. Nothing when presence has stopped; no error when no port can be had.
void start_presence_bridge(App& app);

}  // namespace zm::presence
