#pragma once
// The "yyyy-MM-dd" day texts of the usage tables: what counts as one, the local day some days before
// a moment, and day arithmetic in the UTC Gregorian calendar.

#include "domain/Localization/AppCalendar.hpp"
#include "kit/Usage/UsageDate.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::store {

struct UsageDayText {
    /// Exactly 10 bytes, "-" at positions 4 and 7, ASCII digits at the other eight (month 13 passes).
    static bool isDay(std::string_view text);
    /// The date `daysAgo` days before `now` by the calendar's day arithmetic (`now` itself when the
    /// calendar cannot), written "%04d-%02d-%02d" from that calendar's year, month and day.
    static std::string dayString(int daysAgo, kit::UsageDate now, const domain::AppCalendar& calendar);
    /// A real Gregorian date moved by `days` days; nothing when the text is no such date.
    static std::optional<std::string> addDaysUTC(std::string_view day, int days);
};

} // namespace zentrova::store
