#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace zm::bench {

struct Percentiles {
    double p50 = 0;
    double p99 = 0;
};

// The median and the 99th percentile of samples, in their unit.
inline Percentiles percentiles_of(std::vector<double> samples) {
    if (samples.empty()) return {};
    std::ranges::sort(samples);
    const auto at = [&](double q) {
        return samples[static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1))];
    };
    return {at(0.50), at(0.99)};
}

// How long one call of f takes, in nanoseconds.
template <class F>
double nanoseconds_of(F f) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    benchmark::DoNotOptimize(f());
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// Times each call of `one` on its own (not `between`), so that the tail a user would feel shows,
// and reports the median and the 99th percentile in nanoseconds.
template <class F, class G>
Percentiles per_call(benchmark::State& state, F one, G between) {
    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        samples.push_back(nanoseconds_of(one));
        between();
    }
    const Percentiles p = percentiles_of(std::move(samples));
    state.counters["p50_ns"] = p.p50;
    state.counters["p99_ns"] = p.p99;
    return p;
}

// Initialises Google Benchmark to run every benchmark `rounds` times in a random order of rounds
// (unless the command line says otherwise), so that a spell of load elsewhere on the machine
// falls on all of them alike and the verdicts can take the median round.
inline void initialize_rounds(int& argc, char**& argv, int rounds) {
    static std::vector<std::string> added;
    static std::vector<char*> args;
    const auto given = [&](const char* flag) {
        for (int i = 1; i < argc; ++i)
            if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
        return false;
    };
    if (!given("--benchmark_repetitions")) added.push_back("--benchmark_repetitions=" + std::to_string(rounds));
    if (!given("--benchmark_enable_random_interleaving"))
        added.push_back("--benchmark_enable_random_interleaving=true");
    args.assign(argv, argv + argc);
    for (auto& flag : added) args.push_back(flag.data());
    args.push_back(nullptr);
    argc = static_cast<int>(args.size()) - 1;
    argv = args.data();
    benchmark::Initialize(&argc, argv);
}

}  // namespace zm::bench
