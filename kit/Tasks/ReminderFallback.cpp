/*
 * Narrows a schedule to what a reminder needs and carries it to and from JSON; encoding and
 * decoding use the same five member names, so a change to one must be made in the other.
 */
#include "kit/Tasks/ReminderFallback.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;

std::optional<ReminderFallback> ReminderFallback::make(const Schedule& schedule,
                                                       const std::string& computerId) {
    if (schedule.kind != ScheduleKind::reminder)
        return std::nullopt;
    // Filled by position: the three strings must follow the declaration order, since the compiler
    // would accept them swapped.
    return ReminderFallback{computerId, schedule.id, schedule.prompt, schedule.rule, schedule.enabled};
}

platform::Json ReminderFallback::encode() const {
    return {{"computerId", computerId},
            {"scheduleId", scheduleId},
            {"prompt", prompt},
            {"rule", rule.encode()},
            {"enabled", enabled}};
}

ReminderFallback ReminderFallback::decode(const platform::Json& object) {
    json::requireObject(object, "reminder fallback");
    return {json::requiredString(object, "computerId"), json::requiredString(object, "scheduleId"),
            json::requiredString(object, "prompt"),
            ScheduleRule::decode(json::requiredMember(object, "rule")),
            json::requiredBool(object, "enabled")};
}

} // namespace zentrova::kit
