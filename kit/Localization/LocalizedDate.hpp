#pragma once
// The kit's date texts in a caller's language: month and day, full date, clock time and the weekdays
// of a weekly schedule. The patterns come from the kit's string tables, keyed by their Chinese form.

#include "domain/Localization/AppCalendar.hpp"
#include "domain/Localization/ZVLanguage.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace zentrova::kit {

struct LocalizedDate {
    using Date = std::chrono::system_clock::time_point;

    /// The table's pattern for "M月d日" (the key itself when there is none).
    static std::string monthDay(Date date, const domain::AppCalendar& calendar, domain::ZVLanguage language);
    /// The table's pattern for "y年M月d日".
    static std::string fullDate(Date date, const domain::AppCalendar& calendar, domain::ZVLanguage language);
    /// Always "HH:mm".
    static std::string clock(Date date, const domain::AppCalendar& calendar, domain::ZVLanguage language);
    /// "每周%@" filled with the named weekdays (0 is Sunday) in ascending order, joined by the table's
    /// separator for "、"; indexes outside 0 to 6 are skipped.
    static std::string weekdayList(const std::vector<int>& days, domain::ZVLanguage language);
};

} // namespace zentrova::kit
