// Load run of the frame stream on a real X display: a node WebSocket client watches the stream
// for a number of seconds, and the program reports the whole pictures the client received per
// second and the CPU the serving process spent (all its threads; the client and the X server are
// other processes).
//
//   zolmar-bench-screen-stream DISPLAY CLIENT_SCRIPT SECONDS FPS [compare]
//
// With "compare", a minimal WebSocket pusher built on the same library sends frames of the same
// size and format at the same rate to the same client, in the same run, as the figure to measure
// the stream against. The caller paints the screen (changing or static) before the run.
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>

#include "desktop/startup.hpp"
#include "platform/linux/x11_screen.hpp"
#include "remote/remote_state.hpp"
#include "remote_screen/capture.hpp"
#include "remote_screen/frame_header.hpp"
#include "remote_screen/screen_capture_state.hpp"
#include "remote_screen/stream_server.hpp"
#include "shell/app.hpp"
#include "sim/sim_desktop.hpp"

extern char** environ;

namespace {

using namespace zm;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Clock = std::chrono::steady_clock;

double cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct ClientCount {
    double seconds = 0;
    long images = 0;    // whole pictures (kind 0)
    long messages = 0;  // every message, keep-alives included
};

// Runs the node client against `url` and reads the one line of counts it prints.
std::optional<ClientCount> run_client(const std::string& script, const std::string& url, int seconds) {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string duration = std::to_string(seconds);
    const char* argv[] = {"node", script.c_str(), url.c_str(), duration.c_str(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "node", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    char chunk[256];
    for (ssize_t n; spawned == 0 && (n = ::read(fds[0], chunk, sizeof chunk)) > 0;) out.append(chunk, n);
    ::close(fds[0]);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the client failed: %s\n", out.c_str());
        return std::nullopt;
    }
    ClientCount count;
    if (std::sscanf(out.c_str(), "%lf %ld %ld", &count.seconds, &count.images, &count.messages) != 3) {
        std::fprintf(stderr, "the client said: %s\n", out.c_str());
        return std::nullopt;
    }
    return count;
}

struct Figures {
    ClientCount client;
    double cpu = 0;  // seconds of CPU of this process while the client watched
};

void print(const char* what, const Figures& f) {
    const double fps = double(f.client.images) / f.client.seconds;
    std::printf("%-8s %6.1f pictures/s, %4ld messages, CPU %.2f s = %5.1f %% of a core, %6.2f ms per picture\n",
                what, fps, f.client.messages, f.cpu, 100.0 * f.cpu / f.client.seconds,
                f.client.images ? 1000.0 * f.cpu / double(f.client.images) : 0.0);
}

std::optional<Figures> watch(const std::string& script, const std::string& url, int seconds) {
    const double before = cpu_seconds();
    const auto client = run_client(script, url, seconds);
    if (!client) return std::nullopt;
    return Figures{*client, cpu_seconds() - before};
}

// The floor of any stream: one WebSocket viewer, one captured picture sent again and again at
// the stream's pace, the sequence counting up; no capture, no change detection.
class Pusher {
public:
    Pusher(std::vector<std::uint8_t> frame, std::uint32_t fps)
        : frame_(std::move(frame)), interval_(std::chrono::microseconds(1'000'000 / fps)) {
        acceptor_.open(asio::ip::tcp::v4());
        acceptor_.bind({asio::ip::make_address_v4("127.0.0.1"), 0});
        acceptor_.listen();
        thread_ = std::thread([this] { serve(); });
    }
    ~Pusher() {
        stop_ = true;
        // A client that never came would leave the accept waiting: a connection that closes at
        // once ends it.
        beast::error_code ignored;
        asio::ip::tcp::socket nudge(io_);
        nudge.connect({asio::ip::make_address_v4("127.0.0.1"), port()}, ignored);
        nudge.close(ignored);
        thread_.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    void serve() {
        beast::error_code error;
        asio::ip::tcp::socket socket(io_);
        acceptor_.accept(socket, error);
        if (error) return;
        socket.set_option(asio::ip::tcp::no_delay(true));
        websocket::stream<asio::ip::tcp::socket> ws(std::move(socket));
        ws.accept(error);
        if (error) return;
        ws.binary(true);
        std::uint32_t sequence = 0;
        auto next = Clock::now();
        while (!stop_) {
            ++sequence;
            std::memcpy(frame_.data() + 12, &sequence, 4);
            ws.write(asio::buffer(frame_), error);
            if (error) return;
            next += interval_;
            std::this_thread::sleep_until(next);
        }
    }

    std::vector<std::uint8_t> frame_;
    Clock::duration interval_;
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_{io_};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s DISPLAY CLIENT_SCRIPT SECONDS FPS [compare]\n", argv[0]);
        return 2;
    }
    const std::string script = argv[2];
    const int seconds = std::atoi(argv[3]);
    const auto fps = static_cast<std::uint32_t>(std::atoi(argv[4]));
    const bool compare = argc > 5 && std::strcmp(argv[5], "compare") == 0;
    ::signal(SIGPIPE, SIG_IGN);

    auto screen = platform::linux_x11::X11Screen::open(argv[1]);
    if (!screen) {
        std::fprintf(stderr, "cannot open display %s with shared memory and XFixes\n", argv[1]);
        return 1;
    }
    screen->set_secure_override(false);
    sim::SimDesktop desktop;
    const platform::PlatformServices platform{.clock = desktop.clock, .screen = *screen};
    auto app = desktop::build_application(desktop.services(), platform);
    app->remote().settings.with([](remote::RemoteSettings& s) {
        s.config.enabled = true;
        s.config.screen_enabled = true;
    });

    const remote_screen::StreamSettings settings{.fps = fps};
    const auto info = remote_screen::start_stream_server(*app, settings);
    if (!info) {
        std::fprintf(stderr, "the stream did not start: %s\n", info.error().c_str());
        return 1;
    }
    std::printf("%dx%d at most %u fps for %d s\n", platform.screen.monitors().front().width,
                platform.screen.monitors().front().height, fps, seconds);
    const auto stream = watch(
        script, "ws://127.0.0.1:" + std::to_string(info->port) + "/ws?token=" + info->token, seconds);
    remote_screen::stop_stream_server(app->screen().stream);
    if (!stream) return 1;
    print("stream", *stream);

    int status = 0;
    if (compare) {
        // The pusher sends one picture of the same screen, as the stream would send it.
        remote_screen::CaptureContext context;
        std::vector<std::uint8_t> frame;
        const auto captured = remote_screen::capture_frame(
            platform, context, {.max_width = 1920, .sharp = true, .force = true, .capture_time = 0}, frame);
        if (!captured || captured->kind != remote_screen::FrameKind::image) {
            std::fprintf(stderr, "no picture for the pusher\n");
            return 1;
        }
        frame.resize(captured->length);
        std::optional<Figures> pushed;
        {
            Pusher pusher(std::move(frame), remote_screen::clamp_fps(fps));
            pushed = watch(script, "ws://127.0.0.1:" + std::to_string(pusher.port()) + "/", seconds);
        }
        if (!pushed) return 1;
        print("pusher", *pushed);
        const double ratio = double(stream->client.images) / stream->client.seconds /
                             (double(pushed->client.images) / pushed->client.seconds);
        std::printf("stream / pusher pictures per second: %.2fx (target at least 0.90x)\n", ratio);
        if (stream->client.images == 0) status = 1;
    }
    app->runtime().stop();
    return status;
}
