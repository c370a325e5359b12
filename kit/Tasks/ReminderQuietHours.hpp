#pragma once
// Hours of the day in which local reminder notifications stay silent.

#include "domain/Localization/AppCalendar.hpp"

#include <cstdint>

namespace zentrova::kit {

struct ReminderQuietHours {
    bool enabled = false;
    std::int64_t startHour = 22;
    std::int64_t endHour = 7;

    static const ReminderQuietHours disabled;

    /// False when any hour lies outside 0-23; a start equal to the end makes every hour quiet, a start
    /// after the end wraps over midnight.
    static bool isQuietHour(std::int64_t hour, std::int64_t startHour, std::int64_t endHour);
    /// Whether a notification at `date` (its hour in the calendar) is silenced.
    bool suppresses(domain::AppCalendar::Date date, const domain::AppCalendar& calendar) const;

    friend bool operator==(const ReminderQuietHours&, const ReminderQuietHours&) = default;
};

inline const ReminderQuietHours ReminderQuietHours::disabled{false, 22, 7};

} // namespace zentrova::kit
