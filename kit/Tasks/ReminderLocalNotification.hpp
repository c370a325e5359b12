#pragma once
// One local reminder notification a plan asks the app to schedule.

#include "domain/Localization/AppCalendar.hpp"
#include "kit/Tasks/ReminderLocalTrigger.hpp"

#include <string>

namespace zentrova::kit {

struct ReminderLocalNotification {
    std::string identifier;
    std::string computerId;
    std::string scheduleId;
    std::string title;
    std::string body;
    domain::AppCalendar::Date fireDate;
    ReminderLocalTrigger trigger;

    const std::string& id() const { return identifier; }

    friend bool operator==(const ReminderLocalNotification&, const ReminderLocalNotification&) = default;
};

} // namespace zentrova::kit
