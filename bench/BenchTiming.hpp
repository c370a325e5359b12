#pragma once

// Wall-clock timing of a benchmark's cases: medians of rounds, so that one slow run on a busy
// machine does not move the figure.

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace zentrova::bench {

inline double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// The median over `rounds` of each round's median time of `runs` calls of `run`, in milliseconds.
inline double timed(int rounds, int runs, const std::function<void()>& run) {
    std::vector<double> roundMedians;
    for (int r = 0; r < rounds; ++r) {
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            const auto start = std::chrono::steady_clock::now();
            run();
            times.push_back(millisecondsSince(start));
        }
        roundMedians.push_back(median(times));
    }
    return median(roundMedians);
}

} // namespace zentrova::bench
