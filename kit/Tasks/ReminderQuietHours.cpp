/*
 * Finds a notification's hour in the calendar's time zone and tests it against a quiet window that
 * includes its start hour and excludes its end hour.
 */
#include "kit/Tasks/ReminderQuietHours.hpp"

#include "platform/text/ZoneCalendar.hpp"

#include <chrono>

namespace zentrova::kit {

bool ReminderQuietHours::isQuietHour(std::int64_t hour, std::int64_t start, std::int64_t end) {
    const auto inDay = [](std::int64_t h) { return h >= 0 && h <= 23; };
    if (!inDay(hour) || !inDay(start) || !inDay(end))
        return false;
    if (start == end)
        return true;
    if (start < end)
        return hour >= start && hour < end;
    // With 22 to 7, hours 23 and 3 are quiet but 7 is not.
    return hour >= start || hour < end;
}

bool ReminderQuietHours::suppresses(domain::AppCalendar::Date date,
                                    const domain::AppCalendar& calendar) const {
    if (!enabled)
        return false;
    const auto ms = std::chrono::duration<double, std::milli>(date.time_since_epoch()).count();
    const auto hour = platform::text::ZoneCalendar::gregorianHour(ms, calendar.timeZoneID);
    // A date whose hour cannot be found is not silenced.
    return hour && isQuietHour(*hour, startHour, endHour);
}

} // namespace zentrova::kit
