#pragma once
// The calendar a date is formatted in: the calendar system and its time zone.

#include <string>

namespace zentrova::domain {

struct AppCalendar {
    /// The calendar system by its textual identifier ("gregorian", "buddhist", "japanese", …).
    std::string identifier = "gregorian";
    /// The IANA identifier of the time zone ("Asia/Shanghai", "UTC").
    std::string timeZoneID = "UTC";

    /// The Gregorian calendar in the system's time zone.
    static AppCalendar current();
    friend bool operator==(const AppCalendar&, const AppCalendar&) = default;
};

} // namespace zentrova::domain
