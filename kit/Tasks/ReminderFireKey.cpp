/*
 * Recognises a reminder firing that is already recorded, and stores such records as JSON. Matching
 * allows a time tolerance, while the hash, like the defaulted equality, takes the exact fire time,
 * so a lookup in a hashed set cannot stand in for a call to `any`.
 */
#include "kit/Tasks/ReminderFireKey.hpp"

#include "platform/HashMix.hpp"
#include "platform/Json.hpp"

#include <cstdint>

namespace zentrova::kit {

namespace json = platform::json;

bool ReminderFireKey::covers(const std::string& computer, const std::string& schedule, std::int64_t time,
                             std::int64_t tolerance) const {
    if (computer != computerId || schedule != scheduleId)
        return false;
    // A difference beyond the signed 64-bit range is no firing of the same time.
    std::int64_t difference = 0;
    // INT64_MIN is turned away as well, because negating it below would overflow.
    if (__builtin_sub_overflow(time, fireTime, &difference) || difference == INT64_MIN)
        return false;
    // The bound is inclusive in both directions: with the default 120000, a time 120000 ms early
    // or late matches and one 120001 ms away does not.
    return (difference < 0 ? -difference : difference) <= tolerance;
}

bool ReminderFireKey::any(const std::vector<ReminderFireKey>& keys, const std::string& computer,
                          const std::string& schedule, std::int64_t time, std::int64_t tolerance) {
    for (const auto& key : keys)
        if (key.covers(computer, schedule, time, tolerance))
            return true;
    return false;
}

platform::Json ReminderFireKey::encode() const {
    return {{"computerId", computerId}, {"scheduleId", scheduleId}, {"fireTime", fireTime}};
}

ReminderFireKey ReminderFireKey::decode(const platform::Json& object) {
    json::requireObject(object, "reminder fire key");
    return {json::requiredString(object, "computerId"), json::requiredString(object, "scheduleId"),
            json::requiredInt(object, "fireTime")};
}

} // namespace zentrova::kit

std::size_t
std::hash<zentrova::kit::ReminderFireKey>::operator()(const zentrova::kit::ReminderFireKey& key) const {
    std::size_t seed = std::hash<std::string>{}(key.computerId);
    zentrova::platform::hashMix(seed, std::hash<std::string>{}(key.scheduleId));
    zentrova::platform::hashMix(seed, std::hash<std::int64_t>{}(key.fireTime));
    return seed;
}
