// How far a paired phone's pointer falls behind when the desktop takes input more slowly than the
// finger sends it, as on a busy machine: the phone sends "mouse_move" with "req_id" at 240 a second
// for 3 s over the LAN server's WebSocket, while every injection on the simulated desktop takes
// 10 ms (so at most 100 of them a second). The figure is how long after the last move was sent
// its reply arrives; the worst lag of any reply and the number of injections are printed beside
// it. Target: at most 100 ms, judged on the median of five rounds.
//
// Run it in a network namespace of its own (scripts/bench.sh does): the LAN server listens on
// every interface.
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "app/startup.hpp"
#include "remote/lan/lan_server.hpp"
#include "remote/remote_state.hpp"
#include "remote/snapshot.hpp"
#include "shell/app.hpp"
#include "sim/sim_desktop.hpp"
#include "verdict.hpp"

namespace {

using namespace zm;
using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr int MOVES_PER_SECOND = 240;
constexpr auto DRIVE_TIME = 3s;
constexpr int MOVES = MOVES_PER_SECOND * 3;
constexpr auto INJECTION_TIME = 10ms;
// Long enough for a server that runs every move on its own to catch up.
constexpr auto ROUND_BOUND = 60s;

double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// A client's text frame, masked with a zero key (which leaves the bytes as they are).
std::string client_frame(const std::string& text) {
    std::string frame = "\x81";
    frame += static_cast<char>(0x80 | text.size());  // every move here is under 126 bytes
    frame.append(4, '\0');
    return frame + text;
}

std::string move_text(int i) {
    return R"({"dx":2,"dy":-1,"req_id":)" + std::to_string(i) + R"(,"t":"mouse_move"})";
}

std::string reply_text(int i) {
    return R"({"data":{"ok":true},"ok":true,"req_id":)" + std::to_string(i) + R"(,"t":"reply"})";
}

struct Round {
    double last_lag_ms = 0;
    double worst_lag_ms = 0;
    std::size_t injections = 0;
    std::string failure;
};

// A phone paired by token; it sends on a thread of its own, straight onto the socket, while
// this thread reads the replies.
Round drive_one_phone(sim::SimDesktop& desktop, std::uint16_t port, const std::string& token) {
    Round round;
    asio::io_context io;
    websocket::stream<tcp::socket> ws(io);
    asio::connect(ws.next_layer(), std::vector{tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port)});
    ws.next_layer().set_option(tcp::no_delay(true));
    ws.handshake("127.0.0.1:" + std::to_string(port), "/ws");
    ws.text(true);
    ws.write(asio::buffer(dump(Json{{"t", "auth"}, {"token", token}})));
    beast::flat_buffer buffer;
    for (int welcome = 0; welcome < 7; ++welcome) {
        ws.read(buffer);
        buffer.clear();
    }
    desktop.input.clear();

    // Every injection takes its time from now on, until the round is over.
    std::atomic<bool> slow{true};
    std::function<void()> slowly = [&] {
        std::this_thread::sleep_for(INJECTION_TIME);
        if (slow) desktop.input.on_next_send(slowly);
    };
    desktop.input.on_next_send(slowly);

    std::vector<Clock::time_point> sent(MOVES);
    std::vector<Clock::time_point> answered(MOVES);
    const int fd = ws.next_layer().native_handle();
    const auto start = Clock::now() + 20ms;
    std::thread sender([&] {
        for (int i = 0; i < MOVES; ++i) {
            std::this_thread::sleep_until(start + std::chrono::nanoseconds(DRIVE_TIME) * i / MOVES);
            const std::string frame = client_frame(move_text(i));
            sent[i] = Clock::now();
            if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) return;
        }
    });

    int next = 0;
    const auto until = start + DRIVE_TIME + ROUND_BOUND;
    std::function<void()> read_next = [&] {
        ws.async_read(buffer, [&](beast::error_code ec, std::size_t) {
            if (ec) {
                round.failure = "the connection ended: " + ec.message();
                return;
            }
            const auto now = Clock::now();
            const std::string text = beast::buffers_to_string(buffer.data());
            buffer.clear();
            if (text != reply_text(next)) {
                round.failure = "reply " + std::to_string(next) + " was " + text;
                return;
            }
            answered[next++] = now;
            if (next < MOVES) read_next();
        });
    };
    read_next();
    while (next < MOVES && round.failure.empty() && Clock::now() < until) io.run_one_until(until);
    slow = false;
    sender.join();
    desktop.input.on_next_send({});
    if (round.failure.empty() && next < MOVES)
        round.failure = std::to_string(MOVES - next) + " replies missing after " +
                        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(ROUND_BOUND).count()) + " s";
    round.injections = desktop.input.batches().size();
    desktop.input.clear();
    if (!round.failure.empty()) return round;
    for (int i = 0; i < MOVES; ++i) round.worst_lag_ms = std::max(round.worst_lag_ms, milliseconds(answered[i] - sent[i]));
    round.last_lag_ms = milliseconds(answered[MOVES - 1] - sent[MOVES - 1]);
    beast::error_code ignored;
    ws.close(websocket::close_code::normal, ignored);
    return round;
}

}  // namespace

int main() {
    constexpr int rounds = 5;
    sim::SimDesktop desktop;
    auto app = app::build_application(desktop.services(), desktop.platform());
    app->state<remote::RemoteState>().settings.with([](remote::RemoteSettings& s) { s.config.enabled = true; });
    if (auto started = remote::lan::start_lan_server(*app); !started) {
        std::fprintf(stderr, "the LAN server did not start: %s\n", started.error().c_str());
        return 1;
    }
    const OrderedJson lan = remote::build_remote_snapshot(*app)["lan"];
    const auto port = lan["port"].get<std::uint16_t>();
    const std::string token = lan["token"];

    std::printf("a phone's mouse_move at %d a second for %lld s, each injection taking %lld ms\n", MOVES_PER_SECOND,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(DRIVE_TIME).count()),
                static_cast<long long>(INJECTION_TIME.count()));
    std::vector<double> last_lags;
    bool failed = false;
    for (int r = 1; r <= rounds; ++r) {
        const Round round = drive_one_phone(desktop, port, token);
        if (!round.failure.empty()) {
            std::printf("round %d: %s\n", r, round.failure.c_str());
            failed = true;
            continue;
        }
        std::printf("round %d: last move's reply %.1f ms after it was sent, worst %.1f ms; %zu injections for %d moves\n",
                    r, round.last_lag_ms, round.worst_lag_ms, round.injections, MOVES);
        last_lags.push_back(round.last_lag_ms);
    }
    remote::lan::stop_lan_server(*app);
    app->runtime().stop();
    const bool met = bench::verdict(
        {"lag of the last move's reply behind the phone", bench::Bound::at_most, 100, " ms"}, last_lags);
    return !failed && met ? 0 : 1;
}
