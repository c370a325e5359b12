/*
 * Checks day texts and moves them by whole days. Local days go through the calendar and the
 * evaluator's own day format, so they match the days used for alerts. UTC arithmetic parses the
 * text, turns it into a day count, adds the offset and converts back, without any time zone.
 */
#include "store/Usage/UsageDayText.hpp"

#include "kit/Usage/UsageAlertEvaluator.hpp"

#include <cstdint>
#include <cstdio>

namespace zentrova::store {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Counts the year from March, so that the leap day falls at its end: January 1970 belongs to
    // year 1969. 1970-01-01 gives era 4 and day 135080 within it, and 584388 + 135080 - 719468 =
    // 0.
    y -= m <= 2;
    // Rounds down for negative years, where plain division would round towards zero: -1 must give
    // era -1, not 0.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

unsigned daysInMonth(std::int64_t y, unsigned m) {
    static constexpr unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // The month must be 1 to 12, as it indexes the table. 2000 is a leap year, 1900 is not.
    return m == 2 && leap ? 29 : lengths[m - 1];
}

// Does no checking; the caller must have passed the text through isDay first.
unsigned digits(std::string_view text, std::size_t from, std::size_t count) {
    unsigned value = 0;
    for (std::size_t i = from; i < from + count; ++i)
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    return value;
}

} // namespace

bool UsageDayText::isDay(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    for (std::size_t i = 0; i < 10; ++i)
        if (i != 4 && i != 7 && (text[i] < '0' || text[i] > '9'))
            return false;
    return true;
}

std::string UsageDayText::dayString(int daysAgo, kit::UsageDate now, const domain::AppCalendar& calendar) {
    // Widened before the sign change, so that even the smallest int can be negated.
    const kit::UsageDate date = calendar.addingDays(-static_cast<std::int64_t>(daysAgo), now).value_or(now);
    return kit::UsageAlertEvaluator::localDay(date, calendar);
}

std::optional<std::string> UsageDayText::addDaysUTC(std::string_view day, int days) {
    if (!isDay(day))
        return std::nullopt;
    const std::int64_t year = digits(day, 0, 4);
    const unsigned month = digits(day, 5, 2);
    const unsigned dom = digits(day, 8, 2);
    // The month is tested first, which keeps the table lookup in range. 2023-02-29 is refused
    // here, though isDay accepts it.
    if (month < 1 || month > 12 || dom < 1 || dom > daysInMonth(year, month))
        return std::nullopt;
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    // Month and year ends need no special care: 2024-02-28 plus 2 gives 2024-03-01.
    civilFromDays(daysFromCivil(year, month, dom) + days, y, m, d);
    char out[32];
    std::snprintf(out, sizeof out, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
    return std::string(out);
}

} // namespace zentrova::store
