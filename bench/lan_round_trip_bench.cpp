// What a phone feels while a finger drags: one pointer move with "req_id" in over the LAN
// server's WebSocket, the move injected on the simulated desktop, the reply back out; against a
// bare Beast WebSocket echo server over the same loopback in the same run, the floor any server
// on this machine could reach. Target: at most 1.2x the echo at the median and at p99, judged on
// the median of five rounds.
//
// The phone's end (this program's main thread) runs on a CPU of its own and both servers' threads
// (the echo thread, the LAN server's listener and connection threads) on the others, as a phone's
// end never shares the PC's processor: on one CPU, each round trip would also time the switches
// between client and server threads, more of them for whichever server wakes more threads.
// Both servers get the same placement, the same client code, bytes, framing and socket options,
// and the turns alternate. ZOLMAR_BENCH_UNPLACED=1 leaves every thread where the system puts it;
// with fewer than two usable CPUs nothing is placed.
//
// Run it in a network namespace of its own (scripts/bench.sh does): the LAN server listens on
// every interface.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "app/startup.hpp"
#include "percentiles.hpp"
#include "remote/lan/lan_server.hpp"
#include "remote/remote_state.hpp"
#include "remote/snapshot.hpp"
#include "shell/app.hpp"
#include "sim/sim_desktop.hpp"
#include "verdict.hpp"

namespace {

using namespace zm;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using bench::Percentiles;

constexpr const char* MESSAGE = R"({"t":"mouse_move","dx":3,"dy":-2,"req_id":7})";
constexpr const char* REPLY = R"({"data":{"ok":true},"ok":true,"req_id":7,"t":"reply"})";

// The LAN server's and the echo's ratios of one round each.
std::vector<double> g_p50_ratio;
std::vector<double> g_p99_ratio;
bool g_failed = false;
std::string g_placement = "unplaced";

// Splits the usable CPUs into one for the phone's end and the rest for the servers.
struct Placement {
    cpu_set_t all;
    cpu_set_t client;
    cpu_set_t servers;
};

std::optional<Placement> placement() {
    if (const char* unplaced = std::getenv("ZOLMAR_BENCH_UNPLACED");
        unplaced && *unplaced && *unplaced != '0')
        return std::nullopt;
    Placement p;
    if (pthread_getaffinity_np(pthread_self(), sizeof p.all, &p.all) != 0 || CPU_COUNT(&p.all) < 2)
        return std::nullopt;
    CPU_ZERO(&p.client);
    p.servers = p.all;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &p.all)) continue;
        CPU_SET(cpu, &p.client);
        CPU_CLR(cpu, &p.servers);
        g_placement = "client on CPU " + std::to_string(cpu) + ", servers on the " +
                      std::to_string(CPU_COUNT(&p.servers)) + " other usable CPUs";
        break;
    }
    return p;
}

void run_on(const cpu_set_t& cpus) {
    if (pthread_setaffinity_np(pthread_self(), sizeof cpus, &cpus) != 0)
        std::perror("pthread_setaffinity_np");
}

// A phone's end of one WebSocket over loopback.
class Client {
public:
    explicit Client(std::uint16_t port) : ws_(io_) {
        asio::connect(ws_.next_layer(),
                      std::vector{tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port)});
        ws_.next_layer().set_option(tcp::no_delay(true));
        ws_.handshake("127.0.0.1:" + std::to_string(port), "/ws");
        ws_.text(true);
    }
    ~Client() {
        beast::error_code ignored;
        ws_.close(websocket::close_code::normal, ignored);
    }

    std::string round_trip(std::string_view text) {
        ws_.write(asio::buffer(text));
        return read();
    }
    std::string read() {
        buffer_.clear();
        ws_.read(buffer_);
        return beast::buffers_to_string(buffer_.data());
    }

private:
    asio::io_context io_;
    websocket::stream<tcp::socket> ws_;
    beast::flat_buffer buffer_;
};

// One connection answered with exactly what it sent, on a thread of its own.
class EchoServer {
public:
    EchoServer() : acceptor_(io_, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)) {
        thread_ = std::thread([this] {
            websocket::stream<tcp::socket> ws(acceptor_.accept());
            ws.next_layer().set_option(tcp::no_delay(true));
            ws.accept();
            beast::flat_buffer buffer;
            for (beast::error_code ec;;) {
                ws.read(buffer, ec);
                if (ec) return;
                ws.text(ws.got_text());
                ws.write(buffer.data(), ec);
                if (ec) return;
                buffer.consume(buffer.size());
            }
        });
    }
    ~EchoServer() { thread_.join(); }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::thread thread_;
};

// The two servers answer in turns, one round trip each per iteration: whatever else the machine
// is doing then weighs on both alike, where two runs one after the other would each catch a
// different moment of it.
void lan_mouse_move_against_bare_echo(benchmark::State& state) {
    // Threads inherit the placement of the thread that makes them: every server thread is made
    // (or, for the LAN connection, made by the listener) while this one runs on the servers' CPUs.
    const std::optional<Placement> placed = placement();
    if (placed) run_on(placed->servers);
    sim::SimDesktop desktop;
    auto app = app::build_application(desktop.services(), desktop.platform());
    app->state<remote::RemoteState>().settings.with(
        [](remote::RemoteSettings& s) { s.config.enabled = true; });
    if (auto started = remote::lan::start_lan_server(*app); !started) {
        state.SkipWithError(("the LAN server did not start: " + started.error()).c_str());
        return;
    }
    const OrderedJson lan = remote::build_remote_snapshot(*app)["lan"];
    EchoServer echo_server;
    std::string reply;
    std::string echoed;
    std::size_t injected = 0;
    std::size_t wrong = 0;
    std::string first_wrong;
    std::vector<double> lan_samples;
    std::vector<double> echo_samples;
    lan_samples.reserve(static_cast<std::size_t>(state.max_iterations));
    echo_samples.reserve(static_cast<std::size_t>(state.max_iterations));
    {
        if (placed) run_on(placed->client);
        Client phone(lan["port"].get<std::uint16_t>());
        Client echo_client(echo_server.port());
        phone.round_trip(dump(OrderedJson{{"t", "auth"}, {"token", lan["token"]}}));
        for (int welcome = 1; welcome < 7; ++welcome) phone.read();
        const auto lan_turn = [&] {
            lan_samples.push_back(
                bench::nanoseconds_of([&] { return (reply = phone.round_trip(MESSAGE)).size(); }));
        };
        const auto echo_turn = [&] {
            echo_samples.push_back(
                bench::nanoseconds_of([&] { return (echoed = echo_client.round_trip(MESSAGE)).size(); }));
        };
        bool lan_first = true;
        for (auto _ : state) {
            // Each goes first every other time: whatever the turn before leaves behind (a
            // thread still finishing, caches warmed for the one that follows) falls on both alike.
            if (lan_first) lan_turn();
            echo_turn();
            if (!lan_first) lan_turn();
            lan_first = !lan_first;
            if (reply != REPLY || echoed != MESSAGE) {
                if (wrong++ == 0) first_wrong = reply + " / " + echoed;
            }
            // The simulated desktop keeps every batch for tests to read; a benchmark must not grow it.
            injected += desktop.input.batches().size();
            desktop.input.clear();
        }
    }
    if (placed) run_on(placed->all);
    remote::lan::stop_lan_server(*app);
    app->runtime().stop();
    // A figure is worth something only if every move really went through and every echo came back.
    if (wrong != 0 || injected != static_cast<std::size_t>(state.iterations())) {
        g_failed = true;
        state.SkipWithError((std::to_string(wrong) + " wrong round trips, first: " + first_wrong + "; " +
                             std::to_string(injected) + " moves injected")
                                .c_str());
        return;
    }
    const Percentiles lan_round = bench::percentiles_of(std::move(lan_samples));
    const Percentiles echo_round = bench::percentiles_of(std::move(echo_samples));
    g_p50_ratio.push_back(lan_round.p50 / echo_round.p50);
    g_p99_ratio.push_back(lan_round.p99 / echo_round.p99);
    state.counters["lan_p50_ns"] = lan_round.p50;
    state.counters["lan_p99_ns"] = lan_round.p99;
    state.counters["echo_p50_ns"] = echo_round.p50;
    state.counters["echo_p99_ns"] = echo_round.p99;
}

BENCHMARK(lan_mouse_move_against_bare_echo)->Iterations(20000)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    bench::initialize_rounds(argc, argv, 5);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("LAN mouse_move round trip / bare echo (%s)\n", g_placement.c_str());
    const bool p50 = bench::verdict({"LAN round trip / bare echo at p50", bench::Bound::at_most, 1.2, "x"}, g_p50_ratio);
    const bool p99 = bench::verdict({"LAN round trip / bare echo at p99", bench::Bound::at_most, 1.2, "x"}, g_p99_ratio);
    return !g_failed && p50 && p99 ? 0 : 1;
}
