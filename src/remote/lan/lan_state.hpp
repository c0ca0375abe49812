#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/guarded.hpp"

namespace zm::remote::lan {

class Connection;
class Listener;

// The pairing details shown by the main window while the server runs.
struct LanInfo {
    std::uint16_t port = 0;
    std::string pin;                     // six decimal digits
    std::string token;                   // 48 lower-case hexadecimal digits
    std::vector<std::string> addresses;  // the LAN IPv4 addresses, in discovery order
    std::vector<std::string> urls;       // one pairing link per address
    std::string qr_svg;                  // the first link as a QR code; empty when it does not fit
};

using MonotonicTime = std::chrono::steady_clock::time_point;

// Failed attempts of one peer address since its last success or lock expiry.
struct LanAuthFailure {
    std::uint32_t attempts = 0;
    std::optional<MonotonicTime> locked_until;
};

// The pairing limiter: one record per peer address, plus a budget shared by every address so
// that many addresses together cannot walk through the million PINs.
struct AuthLimiter {
    std::map<std::string, LanAuthFailure> peers;
    // When each wrong PIN of the last day was compared, oldest first; never more than the budget.
    std::deque<MonotonicTime> wrong_pins;
};

// Connections of an address that lately ended having given nothing: neither paired nor answered
// with a page (a session that went unpaired, a request never finished). Each counts one, the count
// halving as time goes on, so that those who waste slots fastest give way first when the server is
// full, and a phone that loads the page and pairs counts nothing.
struct WastedSlots {
    double count = 0;
    std::chrono::steady_clock::time_point at;
};

// The connections of one run: every open one by order of admission, oldest first (for the caps,
// for making room and for stopping), and the paired ones by client id (for pushes and the client
// count).
struct LanConnections {
    std::uint64_t generation = 0;
    std::shared_ptr<Listener> listener;
    std::uint64_t admitted = 0;
    std::map<std::uint64_t, std::shared_ptr<Connection>> open;
    std::map<std::string, std::shared_ptr<Connection>> paired;
    // Open connections whose credentials are being compared: never the ones to make room with.
    std::set<std::uint64_t> comparing;
    std::map<std::string, WastedSlots> wasted;  // by address
};

// The LAN server's state, shared by the command thread, the accept thread and every connection.
struct LanServerState {
    std::atomic<bool> running{false};
    // Paired sessions; always the size of `connections.paired`, written under its lock.
    std::atomic<std::uint64_t> clients{0};
    // Moves on at every start and stop; work of an older run ends when it sees a newer value.
    std::atomic<std::uint64_t> generation{0};
    std::atomic<std::uint64_t> next_client_number{1};
    Guarded<std::optional<LanInfo>> info;
    Guarded<LanConnections> connections;
    Guarded<AuthLimiter> auth;
    // Serialises starts and stops; held only by their callers, never by the server's threads.
    std::mutex lifecycle;
    // Threads of the server still running (accept loop and connections); zero when it is idle.
    std::atomic<std::uint32_t> threads{0};
};

}  // namespace zm::remote::lan
