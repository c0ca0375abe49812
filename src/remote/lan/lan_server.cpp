#include "remote/lan/lan_server.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <future>
#include <set>
#include <system_error>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "base/url.hpp"
#include "remote/lan/connection.hpp"
#include "remote/lan/lan_addresses.hpp"
#include "remote/lan/pairing.hpp"
#include "remote/lan/qr_svg.hpp"
#include "remote/lan_broadcast.hpp"
#include "remote/remote_state.hpp"
#include "shell/app.hpp"

namespace zm::remote::lan {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::size_t MAX_CONNECTIONS = 32;
constexpr std::size_t MAX_CONNECTIONS_PER_ADDRESS = 8;
// How fast an address's connections that gave nothing are forgotten.
constexpr auto WASTED_HALF_LIFE = std::chrono::seconds(60);
// Connections an address may have wasted lately and still count as one that wasted none: a phone
// reloads the page on the PIN sheet, loses its Wi-Fi, or was dropped once under a flood.
constexpr double WASTED_FORGIVEN = 3;
// Addresses whose counts are kept before the quiet ones are let go.
constexpr std::size_t MAX_WASTED_ADDRESSES = 4096;
// A failing accept (out of descriptors, say) is retried after a pause rather than in a spin.
constexpr auto ACCEPT_RETRY = std::chrono::milliseconds(50);
// The accept loop never blocks, so this is only a bound for a machine that is badly stalled.
constexpr auto STOP_WAIT = std::chrono::seconds(1);

// Runs body on a detached thread counted in `threads`; false when no thread could be made.
bool start_counted_thread(const std::shared_ptr<App>& app, std::function<void()> body) {
    LanServerState& lan = app->state<remote::RemoteState>().lan;
    ++lan.threads;
    try {
        std::thread([app, body = std::move(body)]() mutable {
            body();
            body = {};
            --app->state<remote::RemoteState>().lan.threads;
        }).detach();
        return true;
    } catch (const std::system_error& error) {
        --lan.threads;
        std::fprintf(stderr, "PC Remote: a LAN server thread could not start: %s\n", error.what());
        return false;
    }
}

// The count as it stands at `now`.
double decayed(const WastedSlots& wasted, std::chrono::steady_clock::time_point now) {
    const std::chrono::duration<double> since = now - wasted.at;
    return wasted.count * std::exp2(-since / std::chrono::duration<double>(WASTED_HALF_LIFE));
}

}  // namespace

void count_wasted(LanConnections& c, const std::string& ip, double change) {
    const auto now = std::chrono::steady_clock::now();
    if (c.wasted.size() >= MAX_WASTED_ADDRESSES && !c.wasted.contains(ip))
        std::erase_if(c.wasted, [&](const auto& entry) { return decayed(entry.second, now) < 0.5; });
    WastedSlots& wasted = c.wasted[ip];
    wasted.count = std::max(decayed(wasted, now) + change, 0.0);
    wasted.at = now;
}

// The accept loop of one run of the server, on its own thread.
class Listener : public std::enable_shared_from_this<Listener> {
public:
    Listener(std::shared_ptr<App> app, std::uint64_t generation)
        : app_(std::move(app)), generation_(generation), acceptor_(io_), retry_(io_) {}

    tcp::acceptor& acceptor() { return acceptor_; }

    void run() {
        accept_next();
        io_.run();
        error_code ignored;
        acceptor_.close(ignored);
    }

    // Closes the listening socket on the loop's own thread and waits for it, so that a start
    // right after a stop finds the port free again and the pairing links stay the same.
    void stop() {
        auto closed = std::make_shared<std::promise<void>>();
        auto done = closed->get_future();
        asio::post(io_, [self = shared_from_this(), closed] {
            error_code ignored;
            self->acceptor_.close(ignored);
            self->retry_.cancel();
            self->keep_alive_.reset();
            closed->set_value();
        });
        (void)done.wait_for(STOP_WAIT);
    }

private:
    void accept_next() {
        acceptor_.async_accept([self = shared_from_this()](error_code ec, tcp::socket socket) {
            self->on_accept(ec, std::move(socket));
        });
    }

    void on_accept(error_code ec, tcp::socket socket) {
        LanServerState& lan = app_->state<remote::RemoteState>().lan;
        if (!acceptor_.is_open() || lan.generation != generation_) return;
        if (ec) {
            retry_.expires_after(ACCEPT_RETRY);
            retry_.async_wait([self = shared_from_this()](error_code waited) {
                if (!waited) self->accept_next();
            });
            return;
        }
        admit(std::move(socket));
        accept_next();
    }

    // Peers from outside the local networks, and connections beyond the cap of their address or
    // beyond the cap in all when every connection has paired, are closed without an answer.
    void admit(tcp::socket socket) {
        error_code ec;
        const auto peer = socket.remote_endpoint(ec);
        if (ec || !is_local_peer(peer.address())) return;
        const std::string ip = peer.address().to_string();
        LanServerState& lan = app_->state<remote::RemoteState>().lan;
        const auto connection = lan.connections.with([&](LanConnections& c) -> std::shared_ptr<Connection> {
            if (c.generation != generation_) return nullptr;
            // A refused one gave nothing either: an address that keeps trying still wastes slots.
            const auto refuse = [&] {
                count_wasted(c, ip, 1);
                return nullptr;
            };
            const auto held =
                std::ranges::count_if(c.open, [&](const auto& open) { return open.second->peer_ip() == ip; });
            if (static_cast<std::size_t>(held) >= MAX_CONNECTIONS_PER_ADDRESS) return refuse();
            if (c.open.size() >= MAX_CONNECTIONS && !make_room(c)) return refuse();
            const auto handle = socket.release(ec);
            if (ec) return nullptr;
            auto made = std::make_shared<Connection>(app_, handle, ip, generation_, ++c.admitted);
            c.open.emplace(made->order(), made);
            return made;
        });
        if (!connection) return;
        if (!start_counted_thread(app_, [connection] { connection->run(); })) {
            lan.connections.with([&](LanConnections& c) { c.open.erase(connection->order()); });
        }
    }

    // A full server lets the newcomer in place of a connection that has not paired, so that
    // strangers holding every slot cannot keep a phone out: the oldest of those from the address
    // whose connections have lately wasted the most slots. Strangers who open one after another,
    // from one address or from hundreds, then push out each other's. A phone loads the page (its
    // requests are answered, so they count nothing) and pairs as soon as its session is in (a
    // paired session counts nothing, and takes one off): it is younger than the strangers' that
    // count as much as its own, and those that count more go first whatever their age. The first
    // few an address wasted are forgiven, so that a phone that reloaded or was dropped once or
    // twice still counts as a stranger who just came, not as one who wastes slots; without that,
    // each drop would raise its count and make it the first to go again. One whose credentials
    // are being compared is never taken: its attempt has been counted already.
    static bool make_room(LanConnections& c) {
        std::set<const Connection*> paired;
        for (const auto& [id, connection] : c.paired) paired.insert(connection.get());
        const auto now = std::chrono::steady_clock::now();
        auto chosen = c.open.end();
        double most = -1;
        for (auto it = c.open.begin(); it != c.open.end(); ++it) {
            if (paired.contains(it->second.get()) || c.comparing.contains(it->first)) continue;
            // In whole connections, so that how long ago an address last wasted one does not by
            // itself set a connection ahead of another that is older.
            const auto found = c.wasted.find(it->second->peer_ip());
            const double wasted =
                found == c.wasted.end()
                    ? 0
                    : std::max(std::round(decayed(found->second, now)) - WASTED_FORGIVEN, 0.0);
            if (wasted > most) {
                most = wasted;
                chosen = it;
            }
        }
        if (chosen == c.open.end()) return false;
        chosen->second->abandon();
        c.open.erase(chosen);
        return true;
    }

    std::shared_ptr<App> app_;
    std::uint64_t generation_;
    asio::io_context io_;
    // The loop lives until stop, whatever the acceptor does, so that stop always finds it.
    asio::executor_work_guard<asio::io_context::executor_type> keep_alive_{io_.get_executor()};
    tcp::acceptor acceptor_;
    asio::steady_timer retry_;
};

namespace {

error_code listen_on(tcp::acceptor& acceptor, std::uint16_t port) {
    error_code ec;
    if (acceptor.is_open()) acceptor.close(ec);
    acceptor.open(tcp::v4(), ec);
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(tcp::endpoint(asio::ip::address_v4::any(), port), ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    return ec;
}

}  // namespace

std::expected<void, std::string> start_lan_server(App& app) {
    LanServerState& lan = app.state<remote::RemoteState>().lan;
    std::lock_guard lifecycle(lan.lifecycle);
    if (lan.running) return {};

    const std::uint64_t generation = lan.generation + 1;
    auto listener = std::make_shared<Listener>(app.shared_from_this(), generation);
    tcp::acceptor& acceptor = listener->acceptor();
    // The fixed port keeps pairing links stable; any free one will do when it is taken.
    error_code ec = listen_on(acceptor, LAN_PORT);
    if (ec) ec = listen_on(acceptor, 0);
    if (ec) return std::unexpected("lan_bind_failed: " + ec.message());
    const auto local = acceptor.local_endpoint(ec);
    if (ec) return std::unexpected("lan_local_addr: " + ec.message());

    LanInfo info;
    info.port = local.port();
    info.token = make_token();
    info.pin = make_pin();
    info.addresses = discover_lan_addresses();
    for (const std::string& address : info.addresses)
        info.urls.push_back(pairing_url(address, info.port, info.token));
    info.qr_svg = qr_svg(info.urls.front());

    lan.info.set(std::move(info));
    lan.auth.set({});
    lan.generation = generation;
    lan.connections.with([&](LanConnections& c) {
        c.generation = generation;
        c.listener = listener;
    });
    lan.running = true;
    remote::set_lan_sender(app.state<remote::RemoteState>(), [&lan](const std::string& text) {
        const auto phones = lan.connections.with([](const LanConnections& c) {
            std::vector<std::shared_ptr<Connection>> out;
            for (const auto& [id, connection] : c.paired) out.push_back(connection);
            return out;
        });
        for (const auto& phone : phones) phone->push(text);
    });
    if (!start_counted_thread(app.shared_from_this(), [listener] { listener->run(); })) {
        lan.running = false;
        ++lan.generation;
        lan.info.set(std::nullopt);
        remote::set_lan_sender(app.state<remote::RemoteState>(), {});
        lan.connections.with([](LanConnections& c) { c.listener.reset(); });
        return std::unexpected("lan_thread: the accept loop could not start");
    }
    return {};
}

std::uint64_t stop_lan_server(App& app) {
    LanServerState& lan = app.state<remote::RemoteState>().lan;
    std::lock_guard lifecycle(lan.lifecycle);
    lan.running = false;
    const std::uint64_t generation = ++lan.generation;
    lan.info.set(std::nullopt);
    remote::set_lan_sender(app.state<remote::RemoteState>(), {});
    LanConnections ended;
    std::uint64_t paired = 0;
    lan.connections.with([&](LanConnections& c) {
        ended = std::exchange(c, LanConnections{});
        c.generation = generation;
        paired = lan.clients.exchange(0);
    });
    if (ended.listener) ended.listener->stop();
    for (const auto& [key, connection] : ended.open) connection->close();
    return paired;
}

OrderedJson lan_info_snapshot(LanServerState& state) {
    if (!state.running) return nullptr;
    return state.info.with([&](const std::optional<LanInfo>& info) -> OrderedJson {
        if (!info) return nullptr;
        return OrderedJson{
            {"running", true},       {"port", info->port},
            {"pin", info->pin},      {"token", info->token},
            {"urls", info->urls},    {"primaryUrl", info->urls.front()},
            {"qrSvg", info->qr_svg}, {"clientCount", state.clients.load()},
        };
    });
}

MachineNames machine_names(App& app) {
    return {app.platform().machine.host_name(), interface_addresses()};
}

namespace {

// "name" or "name:port" (an IPv6 address in brackets) split into the name; nullopt when the
// port part is not a port.
std::optional<std::string_view> host_without_port(std::string_view host) {
    std::string_view name = host;
    std::string_view port;
    if (host.starts_with('[')) {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        name = host.substr(1, close - 1);
        port = host.substr(close + 1);
    } else if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
        name = host.substr(0, colon);
        port = host.substr(colon);
    }
    if (!port.empty()) {
        port.remove_prefix(port.starts_with(':') ? 1 : port.size());
        if (port.empty() || port.size() > 5 ||
            !std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; }) ||
            std::stoul(std::string(port)) > 65535)
            return std::nullopt;
    }
    if (name.empty()) return std::nullopt;
    return name;
}

}  // namespace

bool is_own_page_origin(std::string_view origin, std::string_view host, const MachineNames& names) {
    const std::string wanted = ascii_lower(host);
    if (ascii_lower(origin) != "http://" + wanted) return false;
    const auto name = host_without_port(wanted);
    if (!name) return false;
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(*name, ec);
    if (!ec) return std::ranges::find(names.addresses, address) != names.addresses.end();
    if (*name == "localhost") return true;
    if (!names.host_name || names.host_name->empty()) return false;
    const std::string own = ascii_lower(*names.host_name);
    // The network's multicast name is the first label of the host name with ".local".
    const std::string first_label = own.substr(0, own.find('.'));
    return *name == own || *name == first_label || *name == first_label + ".local";
}

}  // namespace zm::remote::lan
