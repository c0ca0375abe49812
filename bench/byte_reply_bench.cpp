// Byte replies from a native command into a page's ArrayBuffer, the way screen frames travel:
// 60 buffers of one 1280x720 BGRA frame each, through the page API (shared memory by way of the
// web-process extension) and through the bridge's own custom-scheme response, side by side in
// interleaved rounds. Prints buffers per second and CPU milliseconds per buffer (the program and
// the web engine's processes together) as min / median / max over the rounds, then a verdict per
// target of the shared-memory path, judged on the median round: at least 150 buffers per second,
// at most 10 ms of CPU per buffer. Needs a display (scripts/bench.sh starts a virtual one when
// there is none).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

#include <gtk/gtk.h>

#include "base/json.hpp"
#include "shell/gtk/gtk_loop.hpp"
#include "shell/gtk/gtk_window.hpp"
#include "shell/gtk/web_context.hpp"
#include "process_cpu.hpp"
#include "verdict.hpp"

namespace {

using namespace zm;
using namespace zm::shell;
using Clock = std::chrono::steady_clock;

constexpr std::size_t FRAME_BYTES = 1280 * 720 * 4;
// As the page runs them.
constexpr int BUFFERS = 60;
constexpr int ROUNDS = 10;

constexpr const char* PAGE = R"HTML(<!doctype html><meta charset="utf-8"><title>bench</title><script>
const z = window.__zm;
const SIZE = 3686400;
const paths = {
  'shared memory': () => z.invoke('frame', {}),
  'custom scheme': async () => (await fetch('zolmar-ipc://localhost/json/frame', { method: 'POST', body: '{}' })).arrayBuffer(),
};
// The frame is byte i = i mod 251; a few samples tell a whole frame from a wrong one.
const whole = (buffer) => {
  if (!(buffer instanceof ArrayBuffer) || buffer.byteLength !== SIZE) return false;
  const bytes = new Uint8Array(buffer);
  return [0, 1, 250, 251, SIZE >> 1, SIZE - 1].every((i) => bytes[i] === i % 251);
};
(async () => {
  let good = true;
  const run = async (name, count, timed) => {
    if (timed) await z.invoke('mark', { path: name, phase: 'start' });
    for (let i = 0; i < count; i++) good = whole(await paths[name]()) && good;
    if (timed) await z.invoke('mark', { path: name, phase: 'end' });
  };
  for (const name of Object.keys(paths)) await run(name, 5, false);
  for (let round = 0; round < 10; round++) {
    const names = Object.keys(paths);
    if (round % 2) names.reverse();
    for (const name of names) await run(name, 60, true);
  }
  await z.invoke('done', { good });
})();
</script>)HTML";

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

void print_row(const std::string& path, std::vector<Sample> samples) {
    const auto spread = [&](auto field) {
        std::vector<double> values;
        for (const auto& s : samples) values.push_back(s.*field);
        std::ranges::sort(values);
        return std::array{values.front(), values[values.size() / 2], values.back()};
    };
    const auto rate = spread(&Sample::per_second);
    const auto cpu = spread(&Sample::cpu_ms_per_buffer);
    const auto program = spread(&Sample::program_ms_per_buffer);
    std::printf("%-14s | %6.1f / %6.1f / %6.1f | %6.1f / %6.1f / %6.1f | %6.1f\n", path.c_str(), rate[0], rate[1],
                rate[2], cpu[0], cpu[1], cpu[2], program[1]);
}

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
    std::map<std::string, Mark> started;
    std::map<std::string, std::vector<Sample>> samples;
    int code = 2;
    web.set_call_sink([&](Call call) {
        const Json payload =
            std::holds_alternative<Json>(call.payload) ? std::get<Json>(call.payload) : Json();
        if (call.command == "frame") {
            call.responder.resolve(frame);
        } else if (call.command == "mark") {
            const std::string path = payload.value("path", "");
            const Mark now{Clock::now(), cpu_ms()};
            if (payload.value("phase", "") == "start") {
                started[path] = now;
            } else {
                const double seconds = std::chrono::duration<double>(now.wall - started[path].wall).count();
                const Cpu& then = started[path].cpu;
                samples[path].push_back({BUFFERS / seconds,
                                         (now.cpu.program + now.cpu.engine - then.program - then.engine) / BUFFERS,
                                         (now.cpu.program - then.program) / BUFFERS});
            }
            call.responder.resolve(OrderedJson(nullptr));
        } else if (call.command == "done") {
            call.responder.resolve(OrderedJson(nullptr));
            if (!payload.value("good", false) || samples.size() != 2) {
                std::fprintf(stderr, "a buffer arrived wrong or a path did not run: no figures\n");
            } else {
                std::printf("%d rounds of %d buffers of %zu bytes; min / median / max\n", ROUNDS, BUFFERS,
                            FRAME_BYTES);
                std::printf("%-14s | %-24s | %-24s | %s\n", "path", "buffers per second", "CPU ms per buffer",
                            "of which the program (median)");
                for (const auto& [path, list] : samples) print_row(path, list);
                std::vector<double> rate, cpu;
                for (const auto& sample : samples["shared memory"]) {
                    rate.push_back(sample.per_second);
                    cpu.push_back(sample.cpu_ms_per_buffer);
                }
                const bool fast = bench::verdict(
                    {"shared-memory buffers per second", bench::Bound::at_least, 150, ""}, rate);
                const bool cheap =
                    bench::verdict({"shared-memory CPU per buffer", bench::Bound::at_most, 10, " ms"}, cpu);
                code = fast && cheap ? 0 : 1;
            }
            gtk_main_quit();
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
    gtk_main();
    std::fflush(stdout);
    std::_Exit(code);
}
