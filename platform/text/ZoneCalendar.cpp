#include "platform/text/ZoneCalendar.hpp"

#include "platform/text/IcuText.hpp"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <memory>

namespace zentrova::platform::text {

using icu_text::fromUTF8;

bool ZoneCalendar::isKnownTimeZone(std::string_view identifier) {
    if (identifier.empty())
        return false;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString canonical;
    UBool isSystemID = false;
    icu::TimeZone::getCanonicalID(fromUTF8(identifier), canonical, isSystemID, status);
    return U_SUCCESS(status) && isSystemID;
}

CalendarDay ZoneCalendar::gregorianDay(std::int64_t unixMs, std::string_view timeZoneID) {
    CalendarDay out;
    std::unique_ptr<icu::TimeZone> zone(isKnownTimeZone(timeZoneID)
                                            ? icu::TimeZone::createTimeZone(fromUTF8(timeZoneID))
                                            : icu::TimeZone::getGMT()->clone());
    if (!zone)
        return out;
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(zone.release(), status);
    if (U_FAILURE(status))
        return out;
    calendar.setTime(static_cast<UDate>(unixMs), status);
    if (U_FAILURE(status))
        return out;
    auto field = [&](UCalendarDateFields f, int fallback) {
        UErrorCode fieldStatus = U_ZERO_ERROR;
        int value = calendar.get(f, fieldStatus);
        return U_SUCCESS(fieldStatus) ? value : fallback;
    };
    const int era = field(UCAL_ERA, icu::GregorianCalendar::AD);
    const int year = field(UCAL_YEAR, 1970);
    out.year = era == icu::GregorianCalendar::BC ? 1 - year : year;
    out.month = field(UCAL_MONTH, 0) + 1;
    out.day = field(UCAL_DATE, 1);
    return out;
}

std::int64_t ZoneCalendar::localDayNumber(std::int64_t unixMs, std::string_view timeZoneID) {
    std::int32_t rawOffset = 0;
    std::int32_t dstOffset = 0;
    if (isKnownTimeZone(timeZoneID)) {
        std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(fromUTF8(timeZoneID)));
        UErrorCode status = U_ZERO_ERROR;
        zone->getOffset(static_cast<UDate>(unixMs), false, rawOffset, dstOffset, status);
        if (U_FAILURE(status))
            rawOffset = dstOffset = 0;
    }
    std::int64_t local = unixMs;
    if (__builtin_add_overflow(unixMs, static_cast<std::int64_t>(rawOffset) + dstOffset, &local))
        local = unixMs;
    constexpr std::int64_t day = 86'400'000;
    return local >= 0 ? local / day : -((-local + day - 1) / day);
}

} // namespace zentrova::platform::text
