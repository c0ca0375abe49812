#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "base/json.hpp"
#include "remote/lan/lan_state.hpp"

namespace zm {
class App;
}

namespace zm::remote::lan {

inline constexpr std::uint16_t LAN_PORT = 57420;

// Starts listening on every IPv4 interface (the fixed port, else one the system picks) with a
// new PIN and token; success at once when already running. The error names what failed.
std::expected<void, std::string> start_lan_server(App& app);

// Stops accepting, closes every phone and forgets the pairing details; returns how many phones
// were paired. The limiter's records stay until the next start.
std::uint64_t stop_lan_server(App& app);

// Adds `change` to an address's count of connections that lately ended having given nothing: one
// for each that ends neither paired nor answered (and each refused), one off for each that pairs.
// Under the connections lock.
void count_wasted(LanConnections& connections, const std::string& ip, double change);

// The pairing details as the main window shows them, or null while the server is stopped.
OrderedJson lan_info_snapshot(LanServerState& state);

// The names this machine answers to: its host name (absent when the system gives none) and the
// addresses its interfaces have.
struct MachineNames {
    std::optional<std::string> host_name;
    std::vector<boost::asio::ip::address> addresses;
};

// As the machine is now: an address that came up or a name that changed since the server
// started counts at once.
MachineNames machine_names(App& app);

// Whether a WebSocket's Origin is that of a page this server sent: exactly "http://" + the Host
// the browser connected to, where that host names this machine ("localhost", the host name, its
// first label with ".local", or an address of its interfaces). A page on a name that only
// resolves here (one an attacker points at this machine) asks with its own name as Host and is
// refused, whatever address it reached.
bool is_own_page_origin(std::string_view origin, std::string_view host, const MachineNames& names);

}  // namespace zm::remote::lan
