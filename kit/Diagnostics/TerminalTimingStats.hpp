#pragma once
// The rolling ten-minute statistic with which the terminal inject service decides which of its ticks
// are slow enough to deserve a diagnostics event.

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

namespace zentrova::kit {

struct TerminalTimingStats {
    static constexpr std::chrono::seconds windowSeconds{600};
    static constexpr std::int64_t slowTickMilliseconds = 5000;

    std::vector<std::pair<std::chrono::system_clock::time_point, std::int64_t>> samples;
    std::int64_t rollingMaxMilliseconds = 0;

    /// Adds one tick and answers whether it deserves an event: 5 s or more, or 1 s or more and longer
    /// than every tick of the last ten minutes.
    bool record(std::int64_t milliseconds, std::chrono::system_clock::time_point now);
};

} // namespace zentrova::kit
