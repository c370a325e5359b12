#pragma once
// The hours (UTC) in which a model is billed at its peak rates.

#include <chrono>
#include <cstdint>
#include <vector>

namespace zentrova::app {

struct UsagePeakRule {
    /// Each range is [start, end) of UTC hours; only lists of exactly two numbers count, and a range
    /// never wraps past midnight.
    std::vector<std::vector<std::int64_t>> utcHourRanges;
    /// Saturdays and Sundays (UTC) are never peak.
    bool weekdaysMondayToFriday = false;

    bool isPeak(std::chrono::system_clock::time_point at) const;
    friend bool operator==(const UsagePeakRule&, const UsagePeakRule&) = default;
};

} // namespace zentrova::app
