#include "platform/text/CalendarText.hpp"

#include "platform/text/IcuText.hpp"

#include <unicode/calendar.h>
#include <unicode/dtfmtsym.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <memory>

namespace zentrova::platform::text {

using icu_text::fromUTF8;
using icu_text::toUTF8;

std::vector<std::string> weekdaySymbols(std::string_view localeIdentifier, WeekdayWidth width) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(std::string(localeIdentifier).c_str());
    icu::DateFormatSymbols symbols(locale, status);
    std::vector<std::string> out;
    if (U_FAILURE(status))
        return out;
    std::int32_t count = 0;
    const icu::UnicodeString* names =
        width == WeekdayWidth::abbreviated
            ? symbols.getWeekdays(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::ABBREVIATED)
            : symbols.getWeekdays(count, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::NARROW);
    // ICU's list is indexed by UCAL_SUNDAY (1) to UCAL_SATURDAY (7); entry 0 is empty.
    for (std::int32_t i = UCAL_SUNDAY; i < count && i <= UCAL_SATURDAY; ++i)
        out.push_back(toUTF8(names[i]));
    return out;
}

std::string relativeTime(double seconds, std::string_view localeIdentifier) {
    struct Unit {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    static constexpr Unit units[] = {
        {365.0 * 86400, UDAT_REL_UNIT_YEAR}, {30.0 * 86400, UDAT_REL_UNIT_MONTH},
        {7.0 * 86400, UDAT_REL_UNIT_WEEK},   {86400, UDAT_REL_UNIT_DAY},
        {3600, UDAT_REL_UNIT_HOUR},          {60, UDAT_REL_UNIT_MINUTE},
    };
    if (!std::isfinite(seconds))
        seconds = 0;
    const double distance = std::fabs(seconds);
    Unit chosen{1, UDAT_REL_UNIT_SECOND};
    for (const auto& unit : units)
        if (distance >= unit.seconds) {
            chosen = unit;
            break;
        }
    double count = std::trunc(distance / chosen.seconds);
    if (seconds < 0)
        count = -count;

    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(std::string(localeIdentifier).c_str());
    icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE,
                                             status);
    if (U_FAILURE(status))
        return {};
    icu::UnicodeString out;
    formatter.formatNumeric(count, chosen.unit, out, status);
    return U_SUCCESS(status) ? toUTF8(out) : std::string{};
}

std::int64_t localDayNumber(std::int64_t unixMs, std::string_view timeZoneID) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(fromUTF8(timeZoneID)));
    std::int32_t rawOffset = 0;
    std::int32_t dstOffset = 0;
    UErrorCode status = U_ZERO_ERROR;
    if (*zone != icu::TimeZone::getUnknown())
        zone->getOffset(static_cast<UDate>(unixMs), false, rawOffset, dstOffset, status);
    if (U_FAILURE(status))
        rawOffset = dstOffset = 0;
    std::int64_t local = unixMs;
    if (__builtin_add_overflow(unixMs, static_cast<std::int64_t>(rawOffset) + dstOffset, &local))
        local = unixMs;
    constexpr std::int64_t day = 86'400'000;
    return local >= 0 ? local / day : -((-local + day - 1) / day);
}

} // namespace zentrova::platform::text
