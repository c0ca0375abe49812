// The cost of one PC Remote command through the dispatcher, against the floor of any command
// handling: reading the message and writing the reply. A pointer move is the command phones
// send most, many times a second while a finger drags.
//
// Each call is timed on its own so the percentiles show the tail a phone would feel; the ratio
// of the medians is the figure to watch (target: at most 1.5).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "desktop/startup.hpp"
#include "percentiles.hpp"
#include "remote/commands.hpp"
#include "remote/dispatcher.hpp"
#include "shell/app.hpp"
#include "sim/sim_desktop.hpp"

namespace {

using namespace zm;
using bench::per_call;
using bench::Percentiles;

constexpr const char* MESSAGE = R"({"t":"mouse_move","dx":3,"dy":-2,"req_id":7})";

Percentiles g_dispatch;
Percentiles g_bare;

// The page command itself on the simulated desktop, as the web application relays a phone's
// message, with the reply envelope a phone would get.
void remote_exec_mouse_move(benchmark::State& state) {
    sim::SimDesktop desktop;
    auto app = desktop::build_application(desktop.services(), desktop.platform());
    app->remote().settings.with([](remote::RemoteSettings& s) { s.config.enabled = true; });
    std::string reply;
    std::size_t injected = 0;
    g_dispatch = per_call(
        state,
        [&] {
            const Json message = Json::parse(MESSAGE);
            const auto result = remote::remote_exec(*app, "main", message);
            reply = *remote::reply_text(message, result);
            return reply.size();
        },
        // The simulated desktop keeps every batch for tests to read; a benchmark must not grow it.
        [&] {
            injected += desktop.input.batches().size();
            desktop.input.clear();
        });
    app->runtime().stop();
    // A figure is worth something only if the command really ran.
    if (reply != R"({"data":{"ok":true},"ok":true,"req_id":7,"t":"reply"})" ||
        injected != static_cast<std::size_t>(state.iterations()))
        state.SkipWithError(("the command did not run as it should: " + reply).c_str());
}

// Reading the same message and writing the same reply, with nothing in between.
void parse_and_serialise(benchmark::State& state) {
    g_bare = per_call(
        state,
        [&] {
            const Json message = Json::parse(MESSAGE);
            // Written as the reply is: the answer as a value, the envelope as text around it.
            OrderedJson data;
            data["ok"] = true;
            const std::string reply = R"({"data":)" + dump(data) + R"(,"ok":true,"req_id":)" +
                                      dump(message["req_id"]) + R"(,"t":"reply"})";
            return reply.size();
        },
        [] {});
}

BENCHMARK(remote_exec_mouse_move)->Iterations(200000);
BENCHMARK(parse_and_serialise)->Iterations(200000);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_bare.p50 > 0 && g_dispatch.p50 > 0)
        std::printf(
            "remote_exec mouse_move / bare parse+serialise: p50 %.2fx, p99 %.2fx (target p50 <= 1.5x)\n",
            g_dispatch.p50 / g_bare.p50, g_dispatch.p99 / g_bare.p99);
    return 0;
}
