#pragma once
// One reminder schedule of one computer as the phone keeps it, so that a local notification still
// rings when the computer's push does not arrive.

#include "kit/Tasks/Schedule.hpp"
#include "kit/Tasks/ScheduleRule.hpp"
#include "platform/JsonFwd.hpp"

#include <optional>
#include <string>

namespace zentrova::kit {

struct ReminderFallback {
    std::string computerId;
    std::string scheduleId;
    std::string prompt;
    ScheduleRule rule;
    bool enabled = true;

    /// Nothing unless the schedule is a reminder.
    static std::optional<ReminderFallback> make(const Schedule& schedule, const std::string& computerId);

    /// computerId + "/" + scheduleId.
    std::string id() const { return computerId + "/" + scheduleId; }

    platform::Json encode() const;
    /// Throws platform::JsonError for a missing or ill-typed member (the rule in its stored coding).
    static ReminderFallback decode(const platform::Json& object);

    friend bool operator==(const ReminderFallback&, const ReminderFallback&) = default;
};

} // namespace zentrova::kit
