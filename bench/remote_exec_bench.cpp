// The cost of one PC Remote command through the dispatcher, against the floor of any command
// handling: reading the message and writing the reply. A pointer move is the command phones
// send most, many times a second while a finger drags.
//
// Each call is timed on its own so the percentiles show the tail a phone would feel; the two run
// in five rounds of random order, and the ratio of their medians per round is the figure to watch
// (target: at most 1.5, judged on the median round).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/startup.hpp"
#include "percentiles.hpp"
#include "remote/commands.hpp"
#include "remote/dispatcher.hpp"
#include "remote/remote_state.hpp"
#include "shell/app.hpp"
#include "sim/sim_desktop.hpp"
#include "verdict.hpp"

namespace {

using namespace zm;
using bench::per_call;
using bench::Percentiles;

constexpr const char* MESSAGE = R"({"t":"mouse_move","dx":3,"dy":-2,"req_id":7})";

// One entry per round of each.
std::vector<Percentiles> g_dispatch;
std::vector<Percentiles> g_bare;

// The page command itself on the simulated desktop, as the web application relays a phone's
// message, with the reply envelope a phone would get.
void remote_exec_mouse_move(benchmark::State& state) {
    sim::SimDesktop desktop;
    auto app = app::build_application(desktop.services(), desktop.platform());
    app->state<remote::RemoteState>().settings.with(
        [](remote::RemoteSettings& s) { s.config.enabled = true; });
    std::string reply;
    std::size_t injected = 0;
    const Percentiles measured = per_call(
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
    else
        g_dispatch.push_back(measured);
}

// Reading the same message and writing the same reply, with nothing in between.
void parse_and_serialise(benchmark::State& state) {
    g_bare.push_back(per_call(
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
        [] {}));
}

BENCHMARK(remote_exec_mouse_move)->Iterations(200000);
BENCHMARK(parse_and_serialise)->Iterations(200000);

}  // namespace

int main(int argc, char** argv) {
    bench::initialize_rounds(argc, argv, 5);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Rounds are paired in the order they ran; a round the command failed in has no pair.
    std::vector<double> p50, p99;
    for (std::size_t i = 0; i < std::min(g_dispatch.size(), g_bare.size()); ++i) {
        p50.push_back(g_dispatch[i].p50 / g_bare[i].p50);
        p99.push_back(g_dispatch[i].p99 / g_bare[i].p99);
    }
    std::printf("remote_exec mouse_move / bare parse+serialise, p99 ratio (no target): median %.2fx\n",
                bench::median_of(p99));
    return bench::verdict({"remote_exec mouse_move / bare parse+serialise at p50", bench::Bound::at_most, 1.5, "x"},
                          p50)
               ? 0
               : 1;
}
