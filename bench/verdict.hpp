#pragma once

// Every benchmark ends with one line per target: the figure (the median over its rounds, so
// one round disturbed by the machine's other work does not decide it), the target and whether
// it holds. Header-only, as the benchmarks share no library of their own.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace zm::bench {

inline double median_of(std::vector<double> values) {
    if (values.empty()) return 0;
    std::ranges::sort(values);
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

enum class Bound { at_most, at_least };

struct Target {
    std::string figure;  // what is measured, e.g. "stream / pusher CPU per picture"
    Bound bound;
    double limit;
    std::string unit;  // printed after the numbers: "x", " ms", " per second"
};

// Prints the verdict line of one target from the figure's rounds; true when the target is met.
// A figure with no rounds is missed: a benchmark that did not run proves nothing.
inline bool verdict(const Target& target, const std::vector<double>& rounds) {
    const double median = median_of(rounds);
    const bool met = !rounds.empty() &&
                     (target.bound == Bound::at_most ? median <= target.limit : median >= target.limit);
    const auto [low, high] = rounds.empty() ? std::pair{0.0, 0.0} : [&] {
        const auto [lo, hi] = std::ranges::minmax(rounds);
        return std::pair{lo, hi};
    }();
    std::printf("target: %s %s %.2f%s: median %.2f%s of %zu rounds (%.2f-%.2f): %s\n", target.figure.c_str(),
                target.bound == Bound::at_most ? "at most" : "at least", target.limit, target.unit.c_str(),
                median, target.unit.c_str(), rounds.size(), low, high, met ? "met" : "MISSED");
    return met;
}

}  // namespace zm::bench
