#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "remote_lan/lan_state.hpp"

namespace zm {
class App;
}

namespace zm::remote_lan {

inline constexpr std::uint16_t LAN_PORT = 57420;

// Starts listening on every IPv4 interface (the fixed port, else one the system picks) with a
// new PIN and token; success at once when already running. The error names what failed.
std::expected<void, std::string> start_lan_server(App& app);

// Stops accepting, closes every phone and forgets the pairing details; returns how many phones
// were paired. The limiter's records stay until the next start.
std::uint64_t stop_lan_server(App& app);

// The pairing details as the main window shows them, or null while the server is stopped.
OrderedJson lan_info_snapshot(LanServerState& state);

// The origins a page served by this server has: its addresses (and 127.0.0.1) on its port.
bool is_own_origin(const LanInfo& info, std::string_view origin);

}  // namespace zm::remote_lan
