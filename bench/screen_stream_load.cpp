// Load run of the frame stream on a real X display: a node WebSocket client watches the stream
// for a number of seconds, and the program reports the whole pictures the client received per
// second and the CPU the serving process spent (all its threads; the client and the X server are
// other processes).
//
//   zolmar-bench-screen-stream DISPLAY CLIENT_SCRIPT SECONDS FPS ROUNDS [compare]
//
// With "compare", a bare grabbing pusher built on the same WebSocket library does the least any
// stream of a changing screen must: at the same rate it grabs the monitor through a shared-memory
// image of its own, copies the pixels once behind a header and writes them as one WebSocket frame
// to the same client. The two take turns for ROUNDS rounds each, each going first every other
// round, so that the machine's other work weighs on both alike. The caller paints the screen
// (changing or static) before the run. Every target is judged on the median round.
#include <signal.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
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

#include "app/startup.hpp"
#include "child_output.hpp"
#include "platform/linux/x11_screen.hpp"
#include "remote/remote_state.hpp"
#include "remote_screen/capture.hpp"
#include "remote_screen/frame_header.hpp"
#include "remote_screen/screen_capture_state.hpp"
#include "remote_screen/stream_server.hpp"
#include "shell/app.hpp"
#include "sim/sim_desktop.hpp"
#include "verdict.hpp"

// Last: Xlib's macros (None, Status, CursorShape) would clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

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
    const auto out = bench::child_output({"node", script, url, std::to_string(seconds)});
    if (!out) {
        std::fprintf(stderr, "the client failed\n");
        return std::nullopt;
    }
    ClientCount count;
    if (std::sscanf(out->c_str(), "%lf %ld %ld", &count.seconds, &count.images, &count.messages) != 3) {
        std::fprintf(stderr, "the client said: %s\n", out->c_str());
        return std::nullopt;
    }
    return count;
}

struct Figures {
    ClientCount client;
    double cpu = 0;  // seconds of CPU of this process while the client watched
};

double pictures_per_second(const Figures& f) {
    return double(f.client.images) / f.client.seconds;
}
double core_share(const Figures& f) {
    return 100.0 * f.cpu / f.client.seconds;
}
double ms_per_picture(const Figures& f) {
    return f.client.images ? 1000.0 * f.cpu / double(f.client.images) : 0.0;
}

void print(int round, const char* what, const Figures& f) {
    std::printf("round %d %-7s %6.1f pictures/s, %4ld messages, CPU %.2f s = %5.1f %% of a core, %6.2f ms per picture\n",
                round, what, pictures_per_second(f), f.client.messages, f.cpu, core_share(f), ms_per_picture(f));
    std::fflush(stdout);
}

std::optional<Figures> watch(const std::string& script, const std::string& url, int seconds) {
    const double before = cpu_seconds();
    const auto client = run_client(script, url, seconds);
    if (!client) return std::nullopt;
    return Figures{*client, cpu_seconds() - before};
}

// The root window's pixels through a shared-memory image on a connection of its own, as bare as
// a grab can be: one request a picture, no change detection, no pointer.
class ShmGrab {
public:
    explicit ShmGrab(const char* display_name) {
        display_ = XOpenDisplay(display_name);
        if (!display_ || !XShmQueryExtension(display_)) return;
        const int screen = DefaultScreen(display_);
        image_ = XShmCreateImage(display_, DefaultVisual(display_, screen), DefaultDepth(display_, screen), ZPixmap,
                                 nullptr, &info_, DisplayWidth(display_, screen), DisplayHeight(display_, screen));
        if (!image_) return;
        info_.shmid = ::shmget(IPC_PRIVATE, std::size_t(image_->bytes_per_line) * image_->height, IPC_CREAT | 0600);
        if (info_.shmid < 0) return;
        info_.shmaddr = image_->data = static_cast<char*>(::shmat(info_.shmid, nullptr, 0));
        // Removed now, freed once both ends let go.
        ::shmctl(info_.shmid, IPC_RMID, nullptr);
        if (info_.shmaddr == reinterpret_cast<char*>(-1)) return;
        info_.readOnly = False;
        attached_ = XShmAttach(display_, &info_);
        XSync(display_, False);
    }
    ~ShmGrab() {
        if (attached_) XShmDetach(display_, &info_);
        if (image_) XDestroyImage(image_);  // frees only the XImage: its data is the segment's
        if (info_.shmaddr && info_.shmaddr != reinterpret_cast<char*>(-1)) ::shmdt(info_.shmaddr);
        if (display_) XCloseDisplay(display_);
    }
    ShmGrab(const ShmGrab&) = delete;
    ShmGrab& operator=(const ShmGrab&) = delete;

    bool ready() const { return attached_ && image_->bits_per_pixel == 32; }
    std::size_t width() const { return std::size_t(image_->width); }
    std::size_t height() const { return std::size_t(image_->height); }

    // Grabs the screen and copies its rows once into `out` (width x height x 4 bytes).
    bool grab_into(std::uint8_t* out) {
        if (!XShmGetImage(display_, DefaultRootWindow(display_), image_, 0, 0, AllPlanes)) return false;
        const std::size_t row = width() * 4;
        if (std::size_t(image_->bytes_per_line) == row) {
            std::memcpy(out, image_->data, row * height());
        } else {
            for (std::size_t y = 0; y < height(); ++y)
                std::memcpy(out + y * row, image_->data + y * std::size_t(image_->bytes_per_line), row);
        }
        return true;
    }

private:
    Display* display_ = nullptr;
    XImage* image_ = nullptr;
    XShmSegmentInfo info_{};
    bool attached_ = false;
};

// The floor of any stream of a changing screen: one WebSocket viewer, and at the stream's pace
// a fresh grab copied once behind the stream's header and sent as one frame, the sequence
// counting up.
class Pusher {
public:
    // `frame` is a whole picture as the stream sends it: its header is kept, its pixels grabbed anew.
    Pusher(const char* display, std::vector<std::uint8_t> frame, std::uint32_t fps)
        : grab_(display), frame_(std::move(frame)), interval_(std::chrono::microseconds(1'000'000 / fps)) {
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
    // False once a grab failed: its figures prove nothing.
    bool grabbed() const { return !grab_failed_; }

private:
    void serve() {
        const std::size_t pixels = grab_.ready() ? grab_.width() * grab_.height() * 4 : 0;
        if (!pixels || frame_.size() < pixels) {
            grab_failed_ = true;
            return;
        }
        std::uint8_t* const picture = frame_.data() + (frame_.size() - pixels);
        beast::error_code error;
        asio::ip::tcp::socket socket(io_);
        acceptor_.accept(socket, error);
        if (error) return;
        socket.set_option(asio::ip::tcp::no_delay(true));
        websocket::stream<asio::ip::tcp::socket> ws(std::move(socket));
        ws.accept(error);
        if (error) return;
        ws.binary(true);
        // As the stream sends: a picture is one frame, written at once, not 4 KiB pieces.
        ws.auto_fragment(false);
        std::uint32_t sequence = 0;
        auto next = Clock::now();
        while (!stop_) {
            if (!grab_.grab_into(picture)) {
                grab_failed_ = true;
                return;
            }
            ++sequence;
            std::memcpy(frame_.data() + 12, &sequence, 4);
            ws.write(asio::buffer(frame_), error);
            if (error) return;
            next += interval_;
            std::this_thread::sleep_until(next);
        }
    }

    ShmGrab grab_;
    std::vector<std::uint8_t> frame_;
    Clock::duration interval_;
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_{io_};
    std::atomic<bool> stop_{false};
    std::atomic<bool> grab_failed_{false};
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s DISPLAY CLIENT_SCRIPT SECONDS FPS ROUNDS [compare]\n", argv[0]);
        return 2;
    }
    const std::string script = argv[2];
    const int seconds = std::atoi(argv[3]);
    const auto fps = static_cast<std::uint32_t>(std::atoi(argv[4]));
    const int rounds = std::max(1, std::atoi(argv[5]));
    const bool compare = argc > 6 && std::strcmp(argv[6], "compare") == 0;
    ::signal(SIGPIPE, SIG_IGN);

    auto screen = platform::linux_x11::X11Screen::open(argv[1]);
    if (!screen) {
        std::fprintf(stderr, "cannot open display %s with shared memory and XFixes\n", argv[1]);
        return 1;
    }
    screen->set_secure_override(false);
    sim::SimDesktop desktop;
    const platform::PlatformServices platform{.clock = desktop.clock, .screen = *screen};
    auto app = app::build_application(desktop.services(), platform);
    app->state<remote::RemoteState>().settings.with([](remote::RemoteSettings& s) {
        s.config.enabled = true;
        s.config.screen_enabled = true;
    });
    std::printf("%dx%d at most %u fps, %d rounds of %d s\n", platform.screen.monitors().front().width,
                platform.screen.monitors().front().height, fps, rounds, seconds);

    // One picture of the same screen as the stream would send it: the pusher sends its header.
    std::vector<std::uint8_t> frame;
    if (compare) {
        remote_screen::CaptureContext context;
        const auto captured = remote_screen::capture_frame(
            platform, context, {.max_width = 1920, .sharp = true, .force = true, .capture_time = 0}, frame);
        if (!captured || captured->kind != remote_screen::FrameKind::image) {
            std::fprintf(stderr, "no picture for the pusher\n");
            return 1;
        }
        frame.resize(captured->length);
    }
    const auto run_stream = [&](int round) -> std::optional<Figures> {
        const auto info = remote_screen::start_stream_server(*app, remote_screen::StreamSettings{.fps = fps});
        if (!info) {
            std::fprintf(stderr, "the stream did not start: %s\n", info.error().c_str());
            return std::nullopt;
        }
        auto figures =
            watch(script, "ws://127.0.0.1:" + std::to_string(info->port) + "/ws?token=" + info->token, seconds);
        remote_screen::stop_stream_server(app->state<remote_screen::ScreenCaptureState>().stream);
        if (figures) print(round, "stream", *figures);
        return figures;
    };
    const auto run_pusher = [&](int round) -> std::optional<Figures> {
        Pusher pusher(argv[1], frame, remote_screen::clamp_fps(fps));
        auto figures = watch(script, "ws://127.0.0.1:" + std::to_string(pusher.port()) + "/", seconds);
        if (!pusher.grabbed()) {
            std::fprintf(stderr, "the bare pusher could not grab the screen through shared memory\n");
            return std::nullopt;
        }
        if (figures) print(round, "bare", *figures);
        return figures;
    };

    std::vector<double> stream_share, stream_rate, rate_ratio, cpu_ratio;
    bool failed = false;
    for (int round = 1; round <= rounds && !failed; ++round) {
        std::optional<Figures> stream, pushed;
        if (compare && round % 2 == 0) pushed = run_pusher(round);
        stream = run_stream(round);
        if (compare && round % 2 == 1) pushed = run_pusher(round);
        // A static screen sends its one whole picture before the counting starts; a changing one
        // that sends none is broken.
        if (!stream || (compare && (!pushed || stream->client.images == 0))) {
            failed = true;
            break;
        }
        stream_share.push_back(core_share(*stream));
        stream_rate.push_back(pictures_per_second(*stream));
        if (compare && pushed->client.images > 0) {
            rate_ratio.push_back(pictures_per_second(*stream) / pictures_per_second(*pushed));
            cpu_ratio.push_back(ms_per_picture(*stream) / ms_per_picture(*pushed));
        }
    }
    app->runtime().stop();
    if (failed) return 1;

    bool met = true;
    if (compare) {
        std::printf("stream pictures per second (no target): median %.1f\n", bench::median_of(stream_rate));
        std::printf("reference: a bare pusher that grabs each picture with XShm, copies it once and writes one "
                    "WebSocket frame\n");
        met &= bench::verdict(
            {"stream / bare grabbing pusher pictures per second", bench::Bound::at_least, 0.9, "x"}, rate_ratio);
        met &= bench::verdict({"stream / bare grabbing pusher CPU per picture", bench::Bound::at_most, 1.2, "x"},
                              cpu_ratio);
        met &= bench::verdict({"stream CPU", bench::Bound::at_most, 100, " % of a core"}, stream_share);
    } else {
        met &= bench::verdict({"stream CPU", bench::Bound::at_most, 5, " % of a core"}, stream_share);
    }
    return met ? 0 : 1;
}
