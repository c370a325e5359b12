#pragma once
// The calendar a date is formatted in: the calendar system and its time zone, and the day arithmetic
// done in it (start of day, adding days, same day, the day of given components).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::domain {

struct AppCalendar {
    using Date = std::chrono::system_clock::time_point;

    /// The calendar system by its textual identifier ("gregorian", "buddhist", "japanese", …).
    std::string identifier = "gregorian";
    /// The IANA identifier of the time zone ("Asia/Shanghai", "UTC").
    std::string timeZoneID = "UTC";

    /// The Gregorian calendar in the system's time zone.
    static AppCalendar current();

    /// The first instant of the local day of `date`; nothing when the calendar cannot compute it.
    std::optional<Date> startOfDay(Date date) const;
    /// `date` moved by `days` local days (negative goes back); nothing when the calendar cannot.
    std::optional<Date> addingDays(std::int64_t days, Date date) const;
    /// True when both instants fall on the same local day.
    bool isSameDay(Date a, Date b) const;
    /// The start of the day named by year, month (from 1) and day; nothing when the calendar can
    /// make no date of them.
    std::optional<Date> startOfDay(std::int64_t year, std::int64_t month, std::int64_t day) const;

    friend bool operator==(const AppCalendar&, const AppCalendar&) = default;
};

} // namespace zentrova::domain
