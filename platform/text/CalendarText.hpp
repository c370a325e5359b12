#pragma once
// Calendar words from the CLDR data: weekday names and relative times ("5 minutes ago", "3天后").
// Thread-safe.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::platform::text {

enum class WeekdayWidth {
    /// "Sun", "周日".
    abbreviated,
    /// "S", "日".
    narrow,
};

/// The seven weekday names of the locale, Sunday first.
std::vector<std::string> weekdaySymbols(std::string_view localeIdentifier, WeekdayWidth width);

/// A moment `offset` away from now (negative: in the past) in the locale's numeric relative-time
/// wording with full unit names. The unit is the largest of second, minute, hour, day, week, month
/// (30 days) and year (365 days) that the distance reaches; the count is truncated toward zero.
std::string relativeTime(std::chrono::duration<double> offset, std::string_view localeIdentifier);

} // namespace zentrova::platform::text
