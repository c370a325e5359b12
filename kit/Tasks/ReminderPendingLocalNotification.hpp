#pragma once
// A local notification the phone already has pending.

#include "domain/Localization/AppCalendar.hpp"

#include <string>

namespace zentrova::kit {

struct ReminderPendingLocalNotification {
    std::string identifier;
    domain::AppCalendar::Date fireDate;

    friend bool operator==(const ReminderPendingLocalNotification&,
                           const ReminderPendingLocalNotification&) = default;
};

} // namespace zentrova::kit
