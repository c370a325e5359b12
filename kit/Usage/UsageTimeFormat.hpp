#pragma once
// The time texts of the usage surfaces: how long ago, how long until a reset, a month-day date, and the
// start of a day named by a "YYYY-MM-DD" text.

#include "domain/Localization/AppCalendar.hpp"
#include "kit/Usage/UsageDate.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct UsageTimeFormat {
    /// "刚刚" under a minute (also for a date ahead of now), else whole minutes, hours or days ago.
    static std::string ago(UsageDate date, UsageDate now);
    /// "%@更新" with the lower-cased ago text.
    static std::string updatedAgo(UsageDate date, UsageDate now);
    /// "已重置" once the target is reached, else the minutes (rounded up), hours and minutes, or days.
    static std::string countdown(UsageDate target, UsageDate now);
    /// "MM-dd" of the date in the zone.
    static std::string shortDate(UsageDate date, std::string_view timeZoneID);
    /// The start of the day of a text with three numbers between "-" (empty and non-number pieces
    /// skipped); nothing otherwise.
    static std::optional<UsageDate> day(std::string_view text, const domain::AppCalendar& calendar);
};

} // namespace zentrova::kit
