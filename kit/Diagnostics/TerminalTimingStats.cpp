#include "kit/Diagnostics/TerminalTimingStats.hpp"

#include <algorithm>

namespace zentrova::kit {

bool TerminalTimingStats::record(std::int64_t milliseconds, std::chrono::system_clock::time_point now) {
    std::erase_if(samples, [&](const auto& s) { return now - s.first > windowSeconds; });
    std::int64_t previousMax = 0;
    for (const auto& s : samples)
        previousMax = std::max(previousMax, s.second);
    samples.emplace_back(now, milliseconds);
    rollingMaxMilliseconds = std::max(previousMax, milliseconds);
    return milliseconds >= slowTickMilliseconds || (milliseconds >= 1000 && milliseconds > previousMax);
}

} // namespace zentrova::kit
