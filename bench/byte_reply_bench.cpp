// Byte replies from a native command into a page's ArrayBuffer, the way screen frames travel:
// rounds of 300 buffers of one 1280x720 BGRA frame each (five times the 60 whose rounds spread
// 0.4-2.7x and flipped the verdict between runs; on a loaded machine they still spread), through the page API (shared memory
// by way of the web-process extension), through the bridge's own custom-scheme response, and
// through a bare program of the same design in the same process: a second window whose page asks
// its own small web-process extension (bare_reply_extension.cpp) for a buffer, which the view
// copies into a memfd ring and the extension copies once into an ArrayBuffer, with no command
// layer. Beside them an empty call through the page API (a null answer), the part of the
// shared-memory path that is the call's own round trip. The four take turns for 10 rounds, the
// order reversed every other round, the bare program's turn next to the shared-memory path's.
// Prints buffers per second and CPU milliseconds per buffer (this process and the web engine's
// processes together) as min / median / max over the rounds, then a verdict per target of the
// shared-memory path, judged on the median round: at least 150 buffers per second, at most 10 ms
// of CPU per buffer, and at least 0.9x the bare program's buffers per second. Needs a display
// (scripts/bench.sh starts a virtual one when there is none).
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "base/json.hpp"
#include "process_cpu.hpp"
#include "shell/gtk/gtk_loop.hpp"
#include "shell/gtk/gtk_window.hpp"
#include "shell/gtk/web_context.hpp"
#include "verdict.hpp"

namespace {

using namespace zm;
using namespace zm::shell;
using Clock = std::chrono::steady_clock;

constexpr std::size_t FRAME_BYTES = 1280 * 720 * 4;
// Buffers a turn, as the page runs them.
#define ZM_BENCH_BUFFERS 300
#define ZM_BENCH_TEXT(x) ZM_BENCH_TEXT_(x)
#define ZM_BENCH_TEXT_(x) #x
constexpr int BUFFERS = ZM_BENCH_BUFFERS;
// The custom scheme, for comparison only, takes a fifth of a second a buffer: fewer keep the run short.
#define ZM_BENCH_SCHEME_BUFFERS 30
constexpr int ROUNDS = 10;
constexpr const char* SHARED_MEMORY = "shared memory";
constexpr const char* CUSTOM_SCHEME = "custom scheme";
constexpr const char* BARE = "bare program";
// The call alone, with a null answer: the part of the shared-memory path that is the call's own
// round trip through the bridge.
constexpr const char* EMPTY_CALL = "empty call";

// Both pages: warm up, then ask for their turns and run BUFFERS buffers each (the custom scheme fewer), telling with every ask
// whether every buffer so far arrived whole. The frame is byte i = i mod 251; a few samples tell a
// whole frame from a wrong one.
#define ZM_BENCH_PAGE_LOOP                                                                                \
    "const SIZE = 3686400;\n"                                                                             \
    "const whole = (buffer) => {\n"                                                                       \
    "  if (buffer === null) return true;\n"                                                               \
    "  if (!(buffer instanceof ArrayBuffer) || buffer.byteLength !== SIZE) return false;\n"              \
    "  const bytes = new Uint8Array(buffer);\n"                                                           \
    "  return [0, 1, 250, 251, SIZE >> 1, SIZE - 1].every((i) => bytes[i] === i % 251);\n"                \
    "};\n"                                                                                                \
    "(async () => {\n"                                                                                    \
    "  let good = true;\n"                                                                                \
    "  for (const name of Object.keys(paths))\n"                                                          \
    "    for (let i = 0; i < 5; i++) good = whole(await paths[name]()) && good;\n"                        \
    "  for (let name; (name = await next(good));)\n"                                                      \
    "    for (let i = 0; i < (name === 'custom scheme' ? " ZM_BENCH_TEXT(ZM_BENCH_SCHEME_BUFFERS) " : "     \
    ZM_BENCH_TEXT(ZM_BENCH_BUFFERS) "); i++)\n"                                                        \
    "      good = whole(await paths[name]()) && good;\n"                                                 \
    "})();\n"

constexpr const char* PAGE = "<!doctype html><meta charset=\"utf-8\"><title>bench</title><script>\n"
                             "const z = window.__zm;\n"
                             "const paths = {\n"
                             "  'shared memory': () => z.invoke('frame', {}),\n"
                             "  'custom scheme': async () => (await fetch('zolmar-ipc://localhost/json/frame',"
                             " { method: 'POST', body: '{}' })).arrayBuffer(),\n"
                             "  'empty call': async () => (await z.invoke('empty', {})) ?? null,\n"
                             "};\n"
                             "const next = (good) => z.invoke('next', { good });\n" ZM_BENCH_PAGE_LOOP
                             "</script>";

constexpr const char* BARE_PAGE = "<!doctype html><meta charset=\"utf-8\"><title>bare</title><script>\n"
                                  "const paths = {\n"
                                  "  'bare program': () => new Promise((resolve, reject) => __bareTake(resolve, reject)),\n"
                                  "};\n"
                                  "const next = (good) => new Promise((resolve) => __bareSay(good ? 'good' : 'bad', resolve));\n"
                                  ZM_BENCH_PAGE_LOOP "</script>";

struct Cpu {
    double program = 0;  // this process
    double engine = 0;   // the processes it started: the web engine's
};

// CPU time of this process and of every process it started, in milliseconds.
Cpu cpu_ms() {
    return {.program = bench::cpu_ms_of(getpid()), .engine = bench::cpu_ms_of(bench::children_of_self())};
}

struct Sample {
    double per_second;
    double cpu_ms_per_buffer;
    double program_ms_per_buffer;
};

struct Mark {
    Clock::time_point wall;
    Cpu cpu;
};

void print_row(const std::string& path, const std::vector<Sample>& samples) {
    const auto spread = [&](auto field) {
        std::vector<double> values;
        for (const auto& s : samples) values.push_back(s.*field);
        std::ranges::sort(values);
        return std::array{values.front(), bench::median_of(values), values.back()};
    };
    const auto rate = spread(&Sample::per_second);
    const auto cpu = spread(&Sample::cpu_ms_per_buffer);
    const auto program = spread(&Sample::program_ms_per_buffer);
    std::printf("%-14s | %6.1f / %6.1f / %6.1f | %6.1f / %6.1f / %6.1f | %6.1f\n", path.c_str(), rate[0], rate[1],
                rate[2], cpu[0], cpu[1], cpu[2], program[1]);
}

// Who runs when: each path's turn comes once a round, and the page whose turn it is gets its
// answer to "next" then; the other waits with its own ask unanswered.
class Turns {
public:
    Turns() {
        for (int round = 0; round < ROUNDS; ++round) {
            // The two compared run one after the other, so that a spell of load falls on both.
            std::vector<std::string> order{CUSTOM_SCHEME, SHARED_MEMORY, BARE, EMPTY_CALL};
            if (round % 2) std::ranges::reverse(order);
            schedule_.insert(schedule_.end(), order.begin(), order.end());
        }
    }

    // A page asks for its next turn; `answer` is called with the path to run, or "" to stop.
    void ask(bool page_is_bare, bool good, std::function<void(const std::string&)> answer) {
        good_ = good_ && good;
        if (running_ && is_bare(*running_) == page_is_bare) {
            const Mark now{Clock::now(), cpu_ms()};
            const double seconds = std::chrono::duration<double>(now.wall - started_.wall).count();
            const double buffers = *running_ == CUSTOM_SCHEME ? ZM_BENCH_SCHEME_BUFFERS : BUFFERS;
            samples_[*running_].push_back(
                {buffers / seconds,
                 (now.cpu.program + now.cpu.engine - started_.cpu.program - started_.cpu.engine) / buffers,
                 (now.cpu.program - started_.cpu.program) / buffers});
            running_.reset();
        }
        waiting_[page_is_bare] = std::move(answer);
        advance();
    }

    bool finished() const { return schedule_.empty() && !running_ && waiting_[0] == nullptr && waiting_[1] == nullptr; }
    bool good() const { return good_; }
    std::map<std::string, std::vector<Sample>>& samples() { return samples_; }

private:
    static bool is_bare(const std::string& path) { return path == BARE; }

    void advance() {
        if (running_) return;
        if (schedule_.empty()) {
            // Both pages stop once both have asked after the last round.
            if (waiting_[0] && waiting_[1]) {
                auto answers = std::exchange(waiting_, {});
                for (auto& answer : answers) answer("");
            }
            return;
        }
        auto& answer = waiting_[is_bare(schedule_.front())];
        if (!answer) return;
        running_ = schedule_.front();
        schedule_.pop_front();
        started_ = {Clock::now(), cpu_ms()};
        std::exchange(answer, nullptr)(*running_);
    }

    std::deque<std::string> schedule_;
    std::optional<std::string> running_;
    Mark started_;
    std::array<std::function<void(const std::string&)>, 2> waiting_;  // [0] the program's page, [1] the bare one
    std::map<std::string, std::vector<Sample>> samples_;
    bool good_ = true;
};

// The bare program's view: a memfd ring of four buffers, each filled with one copy of the frame
// when the page asks, and lent with its descriptor.
struct BareView {
    struct Slot {
        int fd = -1;
        std::uint8_t* data = nullptr;
    };
    std::array<Slot, 4> ring;
    std::size_t next = 0;
    const Bytes* frame = nullptr;
    Turns* turns = nullptr;

    WebKitUserMessage* lend() {
        Slot& slot = ring[next];
        const auto index = static_cast<guint32>(next);
        next = (next + 1) % ring.size();
        if (slot.fd < 0) {
            slot.fd = memfd_create("bare-reply", MFD_CLOEXEC);
            if (slot.fd < 0 || ftruncate(slot.fd, static_cast<off_t>(FRAME_BYTES)) != 0) return nullptr;
            void* data = mmap(nullptr, FRAME_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, slot.fd, 0);
            if (data == MAP_FAILED) return nullptr;
            slot.data = static_cast<std::uint8_t*>(data);
        }
        std::memcpy(slot.data, frame->data(), FRAME_BYTES);
        GUnixFDList* fds = g_unix_fd_list_new();
        g_unix_fd_list_append(fds, slot.fd, nullptr);
        WebKitUserMessage* lent = webkit_user_message_new_with_fd_list(
            "lent", g_variant_new("(ut)", index, static_cast<guint64>(FRAME_BYTES)), fds);
        g_object_unref(fds);
        return lent;
    }

    static gboolean on_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
        auto* self = static_cast<BareView*>(data);
        const std::string_view name = webkit_user_message_get_name(message);
        if (name == "take") {
            WebKitUserMessage* lent = self->lend();
            webkit_user_message_send_reply(message, lent ? lent : webkit_user_message_new("none", nullptr));
            return TRUE;
        }
        if (name != "say") return FALSE;
        GVariant* parameters = webkit_user_message_get_parameters(message);
        const bool good = parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING) &&
                          std::string_view(g_variant_get_string(parameters, nullptr)) == "good";
        g_object_ref(message);
        self->turns->ask(true, good, [message](const std::string& path) {
            webkit_user_message_send_reply(message, webkit_user_message_new("said", g_variant_new_string(path.c_str())));
            g_object_unref(message);
        });
        return TRUE;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no display\n");
        return 2;
    }
    gtk::GtkEventLoop loop;
    gtk::WebContext web(loop, std::nullopt);
    web.load_web_extension(gtk::web_extension_folder(), {});
    gtk::GtkWindowBackend windows(loop, web);

    Bytes frame(FRAME_BYTES);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i % 251);
    Turns turns;
    const auto stop_when_finished = [&] {
        if (turns.finished()) gtk_main_quit();
    };
    web.set_call_sink([&](Call call) {
        if (call.command == "frame") {
            call.responder.resolve(frame);
        } else if (call.command == "empty") {
            call.responder.resolve(OrderedJson(nullptr));
        } else if (call.command == "next") {
            const Json payload =
                std::holds_alternative<Json>(call.payload) ? std::get<Json>(call.payload) : Json();
            auto responder = std::make_shared<decltype(call.responder)>(std::move(call.responder));
            turns.ask(false, payload.value("good", false), [responder, &stop_when_finished](const std::string& path) {
                responder->resolve(path.empty() ? OrderedJson(nullptr) : OrderedJson(path));
                stop_when_finished();
            });
        } else {
            call.responder.reject("Command " + call.command + " not found");
        }
    });
    WindowOptions options{.label = "bench", .url = "/bench.html", .local = true, .title = "bench"};
    options.resource_hook = [](const std::string& path) -> std::optional<LocalResource> {
        if (path != "/bench.html") return std::nullopt;
        return LocalResource{
            .status = 200, .content_type = "text/html; charset=utf-8", .headers = {}, .body = PAGE};
    };
    if (!windows.create(options)) return 3;

    // The bare program: a web context of its own, whose web processes load only its extension.
    BareView bare{.frame = &frame, .turns = &turns};
    WebKitWebContext* bare_context = webkit_web_context_new();
    const std::string bare_extensions = (gtk::web_extension_folder().parent_path().parent_path() /
                                         "zolmar-bench" / "bare-reply-extension")
                                            .string();
    webkit_web_context_set_web_extensions_directory(bare_context, bare_extensions.c_str());
    GtkWidget* bare_view = webkit_web_view_new_with_context(bare_context);
    g_signal_connect(bare_view, "user-message-received", G_CALLBACK(&BareView::on_message), &bare);
    GtkWidget* bare_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(bare_window), 400, 300);
    gtk_container_add(GTK_CONTAINER(bare_window), bare_view);
    gtk_widget_show_all(bare_window);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(bare_view), BARE_PAGE, "http://bare.invalid/");

    gtk_main();
    int code = 1;
    auto& samples = turns.samples();
    if (!turns.good() || samples.size() != 4) {
        std::fprintf(stderr, "a buffer arrived wrong or a path did not run: no figures\n");
    } else {
        std::printf("%d rounds of %d buffers of %zu bytes (the custom scheme %d); min / median / max\n", ROUNDS,
                    BUFFERS, FRAME_BYTES, ZM_BENCH_SCHEME_BUFFERS);
        std::printf("%-14s | %-24s | %-24s | %s\n", "path", "buffers per second", "CPU ms per buffer",
                    "of which this process (median)");
        for (const auto& [path, list] : samples) print_row(path, list);
        std::vector<double> rate, cpu, to_bare, cpu_to_bare;
        const auto& shared = samples[SHARED_MEMORY];
        const auto& reference = samples[BARE];
        for (std::size_t i = 0; i < shared.size(); ++i) {
            rate.push_back(shared[i].per_second);
            cpu.push_back(shared[i].cpu_ms_per_buffer);
            if (i < reference.size()) {
                to_bare.push_back(shared[i].per_second / reference[i].per_second);
                cpu_to_bare.push_back(shared[i].cpu_ms_per_buffer / reference[i].cpu_ms_per_buffer);
            }
        }
        std::printf("shared memory / bare program CPU per buffer (no target): median %.2fx\n",
                    bench::median_of(cpu_to_bare));
        const bool fast = bench::verdict({"shared-memory buffers per second", bench::Bound::at_least, 150, ""}, rate);
        const bool cheap = bench::verdict({"shared-memory CPU per buffer", bench::Bound::at_most, 10, " ms"}, cpu);
        std::printf("reference: a bare program, its own web-process extension and a memfd ring, %d buffers a round\n",
                    BUFFERS);
        const bool near = bench::verdict(
            {"shared memory / bare extension-and-memfd program buffers per second", bench::Bound::at_least, 0.9, "x"},
            to_bare);
        code = fast && cheap && near ? 0 : 1;
    }
    std::fflush(stdout);
    std::_Exit(code);
}
