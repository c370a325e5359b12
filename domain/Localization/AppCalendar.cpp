/*
 * Converts instants to milliseconds since 1970 for ZoneCalendar, which does the day arithmetic for
 * the given calendar system and time zone, and converts its answers back. Answers that are
 * missing, not finite or beyond the accepted range become nothing.
 */
#include "domain/Localization/AppCalendar.hpp"

#include "platform/text/DateFormat.hpp"
#include "platform/text/ZoneCalendar.hpp"

#include <cmath>

namespace zentrova::domain {

namespace {

using platform::text::ZoneCalendar;
using Date = AppCalendar::Date;

double toMs(Date date) {
    return std::chrono::duration<double, std::milli>(date.time_since_epoch()).count();
}

/// Whole milliseconds go through the calendar; the part below a millisecond is carried over as it was.
std::optional<Date> fromMs(std::optional<double> ms, Date original) {
    // On a clock that counts 64-bit nanoseconds, 9.2e12 ms is 9.2e18 ticks, just under the limit
    // of about 9.22e18, so the conversion below cannot overflow.
    if (!ms || !std::isfinite(*ms) || std::fabs(*ms) > 9.2e12)
        return std::nullopt;
    // Flooring keeps the fraction at or above zero before 1970 too: -0.4 ms splits into -1 ms and
    // 0.6 ms.
    auto whole = std::chrono::floor<std::chrono::milliseconds>(original);
    auto fraction = original - whole;
    auto base = Date(std::chrono::duration_cast<Date::duration>(
        std::chrono::milliseconds(static_cast<std::int64_t>(std::floor(*ms)))));
    return base + fraction;
}

} // namespace

AppCalendar AppCalendar::current() {
    AppCalendar calendar;
    // Without a host zone the default of UTC stays.
    if (auto zone = platform::text::DateFormat::hostTimeZoneID())
        calendar.timeZoneID = std::move(*zone);
    return calendar;
}

std::optional<Date> AppCalendar::startOfDay(Date date) const {
    auto whole = std::chrono::floor<std::chrono::milliseconds>(date);
    auto ms = ZoneCalendar::startOfDay(toMs(whole), identifier, timeZoneID);
    if (!ms || !std::isfinite(*ms) || std::fabs(*ms) > 9.2e12)
        return std::nullopt;
    return Date(std::chrono::duration_cast<Date::duration>(
        std::chrono::milliseconds(static_cast<std::int64_t>(*ms))));
}

std::optional<Date> AppCalendar::addingDays(std::int64_t days, Date date) const {
    auto whole = std::chrono::floor<std::chrono::milliseconds>(date);
    return fromMs(ZoneCalendar::addingDays(toMs(whole), days, identifier, timeZoneID), date);
}

bool AppCalendar::isSameDay(Date a, Date b) const {
    auto first = startOfDay(a);
    // Two empty results compare equal, so the first must hold a value; otherwise two days that
    // cannot be computed would count as the same.
    return first && first == startOfDay(b);
}

std::optional<Date> AppCalendar::startOfDay(std::int64_t year, std::int64_t month, std::int64_t day) const {
    auto ms = ZoneCalendar::startOfDay(year, month, day, identifier, timeZoneID);
    if (!ms || !std::isfinite(*ms) || std::fabs(*ms) > 9.2e12)
        return std::nullopt;
    return Date(std::chrono::duration_cast<Date::duration>(
        std::chrono::milliseconds(static_cast<std::int64_t>(*ms))));
}

} // namespace zentrova::domain
