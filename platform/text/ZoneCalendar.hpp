#pragma once
// Time zones by identifier and the Gregorian calendar day of an instant in one of them, from ICU's
// zone database. Any thread may call them.

#include <cstdint>
#include <optional>
#include <string_view>

namespace zentrova::platform::text {

struct CalendarDay {
    int year = 1970;
    int month = 1;
    int day = 1;
    friend bool operator==(const CalendarDay&, const CalendarDay&) = default;
};

class ZoneCalendar {
public:
    /// True when the zone database knows `identifier` as one of its zones ("Asia/Shanghai", "UTC");
    /// custom offsets such as "GMT+08:00" and unknown names are not zones of the database.
    static bool isKnownTimeZone(std::string_view identifier);
    /// The Gregorian year, month and day of `unixMs` (milliseconds since 1970) in the zone; a zone the
    /// database does not know counts as UTC. A field the calendar cannot give keeps 1970, 1 or 1.
    static CalendarDay gregorianDay(std::int64_t unixMs, std::string_view timeZoneID);
    /// The Gregorian hour of the day (0-23) of `unixMs` (fractions kept) in the zone, daylight-saving
    /// days included; a zone the database does not know counts as UTC. Nothing when the calendar
    /// cannot give it.
    static std::optional<int> gregorianHour(double unixMs, std::string_view timeZoneID);
    /// The number of the local day that `unixMs` falls on in the zone, so that consecutive days have
    /// consecutive numbers ("today" and "tomorrow" rules); a zone the database does not know counts as
    /// UTC.
    static std::int64_t localDayNumber(std::int64_t unixMs, std::string_view timeZoneID);
    /// The zone's offset from UTC at `unixMs` in milliseconds, daylight saving included (local wall
    /// clock = instant + offset); 0 for a zone the database does not know.
    static std::int64_t utcOffsetMs(std::int64_t unixMs, std::string_view timeZoneID);

    /// Calendar arithmetic in a calendar system ("gregorian", "buddhist", …) and zone, instants as
    /// milliseconds since 1970 (fractions kept); a zone the database does not know counts as UTC.
    /// Each gives nothing when the calendar cannot compute the result.
    /// The first instant of the local day that holds `unixMs`.
    static std::optional<double> startOfDay(double unixMs, std::string_view calendar,
                                            std::string_view timeZoneID);
    /// `unixMs` moved by whole local days, the clock time kept where the zone allows (no wrapping
    /// of larger units).
    static std::optional<double> addingDays(double unixMs, std::int64_t days, std::string_view calendar,
                                            std::string_view timeZoneID);
    /// The start of the day with these components (month and day counted from 1; out-of-range
    /// values carry over as the calendar's lenient rules say).
    static std::optional<double> startOfDay(std::int64_t year, std::int64_t month, std::int64_t day,
                                            std::string_view calendar, std::string_view timeZoneID);
};

} // namespace zentrova::platform::text
