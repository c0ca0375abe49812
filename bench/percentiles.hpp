#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

#include <benchmark/benchmark.h>

namespace zm::bench {

struct Percentiles {
    double p50 = 0;
    double p99 = 0;
};

// Times each call of `one` on its own (not `between`), so that the tail a user would feel shows,
// and reports the median and the 99th percentile in nanoseconds.
template <class F, class G>
Percentiles per_call(benchmark::State& state, F one, G between) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(one());
        samples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
        between();
    }
    std::ranges::sort(samples);
    const auto at = [&](double q) {
        return samples[static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1))];
    };
    const Percentiles p{at(0.50), at(0.99)};
    state.counters["p50_ns"] = p.p50;
    state.counters["p99_ns"] = p.p99;
    return p;
}

}  // namespace zm::bench
