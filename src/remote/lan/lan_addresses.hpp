#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>

namespace zm::remote::lan {

// The IPv4 addresses this machine reaches its networks from, found by asking the system which
// source address it would use for a few private and public destinations (nothing is sent);
// 127.0.0.1 when there is none.
std::vector<std::string> discover_lan_addresses();

// Every address of this machine's interfaces that are up, loopback included, as the system
// lists them now.
std::vector<boost::asio::ip::address> interface_addresses();

// "http://<address>:<port>/?t=<token>"
std::string pairing_url(const std::string& address, std::uint16_t port, const std::string& token);

// Phones pair from the same network: loopback, private, link-local and shared (100.64/10)
// addresses, in IPv4 or IPv4-mapped IPv6 form.
bool is_local_peer(const boost::asio::ip::address& peer);

}  // namespace zm::remote::lan
