#include "remote/lan/lan_addresses.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

namespace zm::remote::lan {

namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;

// Destinations covering the three private ranges and the public route.
constexpr std::pair<std::string_view, std::uint16_t> PROBES[] = {
    {"10.255.255.255", 1}, {"192.168.1.1", 1}, {"172.16.0.1", 1}, {"8.8.8.8", 80}};

std::optional<asio::ip::address_v4> source_address_for(asio::io_context& io, std::string_view target,
                                                       std::uint16_t port) {
    boost::system::error_code ec;
    udp::socket socket(io);
    socket.open(udp::v4(), ec);
    if (!ec) socket.bind(udp::endpoint(asio::ip::address_v4::any(), 0), ec);
    const auto destination = asio::ip::make_address_v4(target, ec);
    if (ec) return std::nullopt;
    // A datagram socket's connect only picks the route; nothing goes out.
    socket.connect(udp::endpoint(destination, port), ec);
    if (ec) return std::nullopt;
    const auto local = socket.local_endpoint(ec);
    if (ec || !local.address().is_v4()) return std::nullopt;
    return local.address().to_v4();
}

bool in_range(std::uint32_t address, std::uint32_t network, int prefix) {
    const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
    return (address & mask) == (network & mask);
}

}  // namespace

std::vector<std::string> discover_lan_addresses() {
    asio::io_context io;
    std::vector<std::string> kept;
    for (const auto& [target, port] : PROBES) {
        const auto address = source_address_for(io, target, port);
        if (!address || address->is_unspecified() || address->is_loopback()) continue;
        const std::string text = address->to_string();
        if (text.starts_with("169.254") || std::ranges::find(kept, text) != kept.end()) continue;
        kept.push_back(text);
    }
    if (kept.empty()) kept.emplace_back("127.0.0.1");
    return kept;
}

std::vector<asio::ip::address> interface_addresses() {
    std::vector<asio::ip::address> found;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return found;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || !(entry->ifa_flags & IFF_UP)) continue;
        if (entry->ifa_addr->sa_family == AF_INET) {
            sockaddr_in in{};
            std::memcpy(&in, entry->ifa_addr, sizeof in);
            found.emplace_back(asio::ip::address_v4(ntohl(in.sin_addr.s_addr)));
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            sockaddr_in6 in6{};
            std::memcpy(&in6, entry->ifa_addr, sizeof in6);
            asio::ip::address_v6::bytes_type bytes;
            std::memcpy(bytes.data(), in6.sin6_addr.s6_addr, bytes.size());
            // Without its zone: a browser's Host never names one.
            found.emplace_back(asio::ip::address_v6(bytes));
        }
    }
    freeifaddrs(list);
    return found;
}

std::string pairing_url(const std::string& address, std::uint16_t port, const std::string& token) {
    return "http://" + address + ":" + std::to_string(port) + "/?t=" + token;
}

bool is_local_peer(const asio::ip::address& peer) {
    asio::ip::address_v4 v4;
    if (peer.is_v4()) {
        v4 = peer.to_v4();
    } else if (peer.to_v6().is_v4_mapped()) {
        v4 = asio::ip::make_address_v4(asio::ip::v4_mapped, peer.to_v6());
    } else {
        return peer.to_v6().is_loopback();
    }
    const std::uint32_t a = v4.to_uint();
    constexpr std::pair<std::uint32_t, int> LOCAL_RANGES[] = {
        {0x7F000000, 8},  {0x0A000000, 8},  {0xAC100000, 12},
        {0xC0A80000, 16}, {0xA9FE0000, 16}, {0x64400000, 10},
    };
    return std::ranges::any_of(LOCAL_RANGES, [a](const auto& r) { return in_range(a, r.first, r.second); });
}

}  // namespace zm::remote::lan
