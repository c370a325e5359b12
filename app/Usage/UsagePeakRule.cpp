/*
 * Works wholly in UTC, ruling out exempt weekends before it looks at the hour ranges.
 */
#include "app/Usage/UsagePeakRule.hpp"

namespace zentrova::app {

bool UsagePeakRule::isPeak(std::chrono::system_clock::time_point at) const {
    using namespace std::chrono;
    auto day = floor<days>(at);
    auto hour = duration_cast<hours>(at - day).count();
    weekday weekDay{sys_days(day)};
    if (weekdaysMondayToFriday && (weekDay == Saturday || weekDay == Sunday))
        return false;
    // With the range [1, 5), 04:59 is peak and 05:00 is not.
    for (const auto& range : utcHourRanges)
        if (range.size() == 2 && range[0] <= hour && hour < range[1])
            return true;
    return false;
}

} // namespace zentrova::app
