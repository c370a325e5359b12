/*
 * Turns instants into local dates, hours and day numbers, and dates back into instants, with ICU's
 * zones and calendars. Each zone identifier goes through `isKnownTimeZone` first, and one that
 * fails it is handled as UTC. The day, hour and offset queries build their ICU objects anew per
 * call, while the two `startOfDay` forms and `addingDays` borrow a calendar from a per-thread
 * cache in `makeCalendar`, load it with an instant or with date fields, and read the result
 * through `timeOf`. ICU failures never throw here: they end in a default date, an offset of 0 or
 * an empty optional.
 */
#include "platform/text/ZoneCalendar.hpp"

#include "platform/text/IcuText.hpp"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace zentrova::platform::text {

using icu_text::fromUTF8;

bool ZoneCalendar::isKnownTimeZone(std::string_view identifier) {
    if (identifier.empty())
        return false;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString canonical;
    UBool isSystemID = false;
    // The call also succeeds for custom offsets such as "GMT+08:00", so success alone is not
    // enough; the flag tells those from zones of the database.
    icu::TimeZone::getCanonicalID(fromUTF8(identifier), canonical, isSystemID, status);
    return U_SUCCESS(status) && isSystemID;
}

CalendarDay ZoneCalendar::gregorianDay(std::int64_t unixMs, std::string_view timeZoneID) {
    CalendarDay out;
    // ICU would itself turn "GMT+08:00" into a zone eight hours ahead; the check makes it UTC
    // instead. The GMT zone is a shared object, so it is cloned for the calendar to own.
    std::unique_ptr<icu::TimeZone> zone(isKnownTimeZone(timeZoneID)
                                            ? icu::TimeZone::createTimeZone(fromUTF8(timeZoneID))
                                            : icu::TimeZone::getGMT()->clone());
    if (!zone)
        return out;
    UErrorCode status = U_ZERO_ERROR;
    // The calendar takes ownership of the zone, hence `release`.
    icu::GregorianCalendar calendar(zone.release(), status);
    if (U_FAILURE(status))
        return out;
    calendar.setTime(static_cast<UDate>(unixMs), status);
    if (U_FAILURE(status))
        return out;
    // Each read has its own status, so one field that fails does not push the others to their
    // fallbacks.
    auto field = [&](UCalendarDateFields f, int fallback) {
        UErrorCode fieldStatus = U_ZERO_ERROR;
        int value = calendar.get(f, fieldStatus);
        return U_SUCCESS(fieldStatus) ? value : fallback;
    };
    const int era = field(UCAL_ERA, icu::GregorianCalendar::AD);
    const int year = field(UCAL_YEAR, 1970);
    // ICU counts BC years upward from 1. The result is one continuous scale: 1 BC becomes 0 and 2
    // BC becomes -1.
    out.year = era == icu::GregorianCalendar::BC ? 1 - year : year;
    // ICU months start at 0, so the fallback 0 becomes January.
    out.month = field(UCAL_MONTH, 0) + 1;
    out.day = field(UCAL_DATE, 1);
    return out;
}

std::optional<int> ZoneCalendar::gregorianHour(double unixMs, std::string_view timeZoneID) {
    std::unique_ptr<icu::TimeZone> zone(isKnownTimeZone(timeZoneID)
                                            ? icu::TimeZone::createTimeZone(fromUTF8(timeZoneID))
                                            : icu::TimeZone::getGMT()->clone());
    if (!zone || !std::isfinite(unixMs))
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(zone.release(), status);
    if (U_FAILURE(status))
        return std::nullopt;
    calendar.setTime(static_cast<UDate>(unixMs), status);
    // ICU calls do nothing once the status holds a failure, so the one check below covers
    // `setTime` as well.
    const int hour = calendar.get(UCAL_HOUR_OF_DAY, status);
    if (U_FAILURE(status))
        return std::nullopt;
    return hour;
}

std::int64_t ZoneCalendar::localDayNumber(std::int64_t unixMs, std::string_view timeZoneID) {
    std::int32_t rawOffset = 0;
    std::int32_t dstOffset = 0;
    if (isKnownTimeZone(timeZoneID)) {
        std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(fromUTF8(timeZoneID)));
        UErrorCode status = U_ZERO_ERROR;
        // `false` says that the time is a UTC instant, not a local wall clock.
        zone->getOffset(static_cast<UDate>(unixMs), false, rawOffset, dstOffset, status);
        if (U_FAILURE(status))
            rawOffset = dstOffset = 0;
    }
    std::int64_t local = unixMs;
    // If adding the offset would overflow, the day is counted from the plain instant.
    if (__builtin_add_overflow(unixMs, static_cast<std::int64_t>(rawOffset) + dstOffset, &local))
        local = unixMs;
    constexpr std::int64_t day = 86'400'000;
    // Division rounds down, also before 1970: local -1 gives -((1 + 86399999) / 86400000) = -1,
    // where plain division would give 0 and merge two days.
    return local >= 0 ? local / day : -((-local + day - 1) / day);
}

std::int64_t ZoneCalendar::utcOffsetMs(std::int64_t unixMs, std::string_view timeZoneID) {
    if (!isKnownTimeZone(timeZoneID))
        return 0;
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(fromUTF8(timeZoneID)));
    std::int32_t rawOffset = 0;
    std::int32_t dstOffset = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone->getOffset(static_cast<UDate>(unixMs), false, rawOffset, dstOffset, status);
    if (U_FAILURE(status))
        return 0;
    // In New York in July, -18000000 plus 3600000 gives -14400000, four hours behind UTC.
    return static_cast<std::int64_t>(rawOffset) + dstOffset;
}

namespace {

/// One calendar per thread and (system, zone): building one loads the zone's rules, so it is kept and
/// reset before each use.
icu::Calendar* makeCalendar(std::string_view calendar, std::string_view timeZoneID) {
    thread_local std::map<std::pair<std::string, std::string>, std::unique_ptr<icu::Calendar>> cache;
    std::pair<std::string, std::string> key{std::string(calendar.empty() ? "gregorian" : calendar),
                                            std::string(timeZoneID)};
    auto found = cache.find(key);
    if (found == cache.end()) {
        std::unique_ptr<icu::TimeZone> zone(ZoneCalendar::isKnownTimeZone(timeZoneID)
                                                ? icu::TimeZone::createTimeZone(fromUTF8(timeZoneID))
                                                : icu::TimeZone::getGMT()->clone());
        std::unique_ptr<icu::Calendar> made;
        if (zone) {
            std::string locale = "en@calendar=" + key.first;
            UErrorCode status = U_ZERO_ERROR;
            made.reset(icu::Calendar::createInstance(zone.release(), icu::Locale(locale.c_str()), status));
            if (U_FAILURE(status))
                made.reset();
        }
        // Emptying comes before the insertion so that the new entry survives; a thread holds at
        // most 33 calendars.
        if (cache.size() > 32)
            cache.clear();
        found = cache.emplace(std::move(key), std::move(made)).first;
    }
    if (found->second)
        found->second->clear();
    return found->second.get();
}

// Fields that were set are only resolved into an instant here, so this is where a date that the
// calendar cannot compute shows up as a failure.
std::optional<double> timeOf(icu::Calendar& calendar) {
    UErrorCode status = U_ZERO_ERROR;
    const UDate time = calendar.getTime(status);
    if (U_FAILURE(status) || !std::isfinite(time))
        return std::nullopt;
    return time;
}

// Guards the narrowing casts to ICU's 32-bit fields: unchecked, 4294967297 would wrap to 1.
bool fitsInt32(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() &&
           value <= std::numeric_limits<std::int32_t>::max();
}

} // namespace

std::optional<double> ZoneCalendar::startOfDay(double unixMs, std::string_view calendar,
                                               std::string_view timeZoneID) {
    auto* cal = makeCalendar(calendar, timeZoneID);
    if (!cal || !std::isfinite(unixMs))
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(unixMs, status);
    if (U_FAILURE(status))
        return std::nullopt;
    const int year = cal->get(UCAL_EXTENDED_YEAR, status);
    const int month = cal->get(UCAL_MONTH, status);
    const int day = cal->get(UCAL_DATE, status);
    if (U_FAILURE(status))
        return std::nullopt;
    // The date is read out before this, since clearing drops it. With the time fields left unset,
    // the calendar resolves the date to the start of its day.
    cal->clear();
    cal->set(UCAL_EXTENDED_YEAR, year);
    cal->set(UCAL_MONTH, month);
    cal->set(UCAL_DATE, day);
    return timeOf(*cal);
}

std::optional<double> ZoneCalendar::addingDays(double unixMs, std::int64_t days, std::string_view calendar,
                                               std::string_view timeZoneID) {
    auto* cal = makeCalendar(calendar, timeZoneID);
    if (!cal || !std::isfinite(unixMs) || !fitsInt32(days))
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(unixMs, status);
    // Adds calendar days, not multiples of 24 hours: across a daylight-saving change one day may
    // span 23 or 25 hours.
    cal->add(UCAL_DATE, static_cast<std::int32_t>(days), status);
    if (U_FAILURE(status))
        return std::nullopt;
    return timeOf(*cal);
}

std::optional<double> ZoneCalendar::startOfDay(std::int64_t year, std::int64_t month, std::int64_t day,
                                               std::string_view calendar, std::string_view timeZoneID) {
    auto* cal = makeCalendar(calendar, timeZoneID);
    if (!cal || !fitsInt32(year) || !fitsInt32(month - 1) || !fitsInt32(day))
        return std::nullopt;
    cal->clear();
    cal->set(UCAL_EXTENDED_YEAR, static_cast<std::int32_t>(year));
    // Month 13 of 2024 becomes index 12, which the Gregorian calendar carries into January 2025;
    // day 0 likewise means the last day of the month before.
    cal->set(UCAL_MONTH, static_cast<std::int32_t>(month - 1));
    cal->set(UCAL_DATE, static_cast<std::int32_t>(day));
    return timeOf(*cal);
}

} // namespace zentrova::platform::text
