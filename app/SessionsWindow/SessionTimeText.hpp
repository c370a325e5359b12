#pragma once
// The relative time of a row: just now, minutes ago, the clock time today, yesterday, else the month
// and day in the interface language.

#include "domain/Localization/AppCalendar.hpp"
#include "domain/Localization/ZVLanguage.hpp"

#include <chrono>
#include <string>

namespace zentrova::app {

struct SessionTimeText {
    using Date = std::chrono::system_clock::time_point;
    /// In the interface language.
    static std::string relative(Date date, Date now, const domain::AppCalendar& calendar);
    static std::string relative(Date date, Date now, const domain::AppCalendar& calendar,
                                domain::ZVLanguage language);
};

} // namespace zentrova::app
