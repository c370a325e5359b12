#pragma once
// Plans the local notifications that stand in for reminder pushes that do not arrive: the next
// occurrence of every enabled reminder, less those a push has delivered and those in quiet hours,
// the 64 earliest kept. Pure: the app applies the plan to its notification centre.

#include "domain/Localization/AppCalendar.hpp"
#include "kit/Tasks/ReminderFallback.hpp"
#include "kit/Tasks/ReminderFireKey.hpp"
#include "kit/Tasks/ReminderLocalNotificationPlan.hpp"
#include "kit/Tasks/ReminderPendingLocalNotification.hpp"
#include "kit/Tasks/ReminderQuietHours.hpp"
#include "kit/Tasks/ScheduleRule.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrova::kit::ReminderLocalNotificationPlanner {

using Date = domain::AppCalendar::Date;

inline constexpr std::string_view identifierPrefix = "kx.reminder.";
inline constexpr std::size_t maxPending = 64;

/// Looked up in the interface language on every call.
std::string defaultTitle();
std::string defaultBody();

/// One identifier per schedule of a computer, whatever its occurrence.
std::string identifier(const std::string& computerId, const std::string& scheduleId);
/// The identifier itself or one that continues it after a ".".
bool matches(std::string_view identifier, const std::string& computerId, const std::string& scheduleId);
/// (computerId, scheduleId) of an identifier: split at the first "." after the prefix.
std::optional<std::pair<std::string, std::string>> scheduleFrom(std::string_view identifier);

/// The rule's first firing strictly after `after`, in the calendar's zone, with its trigger. Hours
/// or minutes outside the day, and times beyond what the clock can hold, have no occurrence.
std::optional<std::pair<Date, ReminderLocalTrigger>> nextOccurrence(const ScheduleRule& rule, Date after,
                                                                    const domain::AppCalendar& calendar);
/// The notification of the reminder's next occurrence after now.
std::optional<ReminderLocalNotification> candidate(const ReminderFallback& reminder, const std::string& title,
                                                   Date now, const domain::AppCalendar& calendar);

ReminderLocalNotificationPlan plan(const std::vector<ReminderFallback>& reminders,
                                   const std::vector<ReminderPendingLocalNotification>& existing,
                                   const std::vector<ReminderFireKey>& handledFireTimes,
                                   const ReminderQuietHours& quietHours, const std::string& title, Date now,
                                   const domain::AppCalendar& calendar);

} // namespace zentrova::kit::ReminderLocalNotificationPlanner
