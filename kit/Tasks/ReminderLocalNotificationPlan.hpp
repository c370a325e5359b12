#pragma once
// What the app does to its pending local notifications: schedule these, remove those, and which
// pending ones a push has already delivered.

#include "kit/Tasks/ReminderLocalNotification.hpp"

#include <string>
#include <vector>

namespace zentrova::kit {

struct ReminderLocalNotificationPlan {
    std::vector<ReminderLocalNotification> notifications;
    /// Sorted, each once.
    std::vector<std::string> cancelledIdentifiers;
    /// Sorted, each once.
    std::vector<std::string> dedupedIdentifiers;

    friend bool operator==(const ReminderLocalNotificationPlan&,
                           const ReminderLocalNotificationPlan&) = default;
};

} // namespace zentrova::kit
