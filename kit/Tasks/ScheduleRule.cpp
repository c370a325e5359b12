/*
 * Converts schedule rules to and from JSON, with the "type" member selecting the variant
 * alternative. Both writers share one form, while the two readers differ in how they fail:
 * fromParams returns nothing for input it cannot use, and decode throws. Neither reader checks
 * hours, minutes or weekdays against a range.
 */
#include "kit/Tasks/ScheduleRule.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;
using platform::Json;

namespace {

// A member of the parameter form read as a whole number: any JSON number, cut toward zero.
std::optional<std::int64_t> ruleParamNumber(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return std::nullopt;
    return json::truncatedNumber(*it);
}

// The list is taken whole or not at all: [1, "x"] leaves days absent instead of giving [1]. An
// empty array still gives an empty list, which is a different value from absent days.
std::optional<std::vector<std::int64_t>> ruleParamDays(const Json& object) {
    const auto it = object.find("days");
    if (it == object.end() || !it->is_array())
        return std::nullopt;
    std::vector<std::int64_t> days;
    for (const auto& element : *it) {
        const auto day = element.is_number() ? json::truncatedNumber(element) : std::nullopt;
        if (!day)
            return std::nullopt;
        days.push_back(*day);
    }
    return days;
}

} // namespace

Json ScheduleRule::json() const {
    return encode();
}

Json ScheduleRule::encode() const {
    return std::visit(
        [](const auto& rule) -> Json {
            using T = std::decay_t<decltype(rule)>;
            // The last branch handles Once. A new alternative needs its own branch here, or it
            // lands there and fails to compile unless it has an "at" member.
            if constexpr (std::is_same_v<T, Daily>) {
                return Json{{"type", "daily"}, {"hour", rule.hour}, {"minute", rule.minute}};
            } else if constexpr (std::is_same_v<T, Weekdays>) {
                Json out{{"type", "weekdays"}, {"hour", rule.hour}, {"minute", rule.minute}};
                // Writing the member only when it is present keeps absent days and an empty list
                // apart after a round trip.
                if (rule.days)
                    out["days"] = *rule.days;
                return out;
            } else if constexpr (std::is_same_v<T, Interval>) {
                return Json{{"type", "interval"}, {"everyMinutes", rule.everyMinutes}};
            } else {
                return Json{{"type", "once"}, {"at", rule.at}};
            }
        },
        value);
}

std::optional<ScheduleRule> ScheduleRule::fromParams(const Json& object) {
    if (!object.is_object())
        return std::nullopt;
    const auto type = object.find("type");
    if (type == object.end() || !type->is_string())
        return std::nullopt;
    const auto& name = type->get_ref<const std::string&>();
    if (name == "daily" || name == "weekdays") {
        const auto hour = ruleParamNumber(object, "hour");
        const auto minute = ruleParamNumber(object, "minute");
        if (!hour || !minute)
            return std::nullopt;
        if (name == "daily")
            return ScheduleRule{Daily{*hour, *minute}};
        // Unusable days do not reject the rule; it is returned without them, whereas a missing
        // hour or minute ends the read above.
        return ScheduleRule{Weekdays{*hour, *minute, ruleParamDays(object)}};
    }
    if (name == "interval") {
        const auto every = ruleParamNumber(object, "everyMinutes");
        // The test sees the number after it was cut: 0.5 becomes 0 and is refused, 1.9 becomes 1
        // and passes.
        if (!every || *every <= 0)
            return std::nullopt;
        return ScheduleRule{Interval{*every}};
    }
    if (name == "once") {
        const auto at = ruleParamNumber(object, "at");
        if (!at)
            return std::nullopt;
        return ScheduleRule{Once{*at}};
    }
    return std::nullopt;
}

ScheduleRule ScheduleRule::decode(const Json& object) {
    json::requireObject(object, "rule");
    const auto type = json::requiredString(object, "type");
    if (type == "daily")
        return {Daily{json::requiredInt(object, "hour"), json::requiredInt(object, "minute")}};
    if (type == "weekdays") {
        std::optional<std::vector<std::int64_t>> days;
        // A null "days" counts as absent. Any other value has to be an array of integers, or the
        // whole decode fails.
        if (const auto it = object.find("days"); it != object.end() && !it->is_null()) {
            if (!it->is_array())
                throw platform::JsonError(platform::JsonError::Code::wrongType, "days",
                                          "expected a list of integers");
            days.emplace();
            for (const auto& element : *it) {
                // A fraction such as 1.5 is an error here, where fromParams would cut it to 1.
                if (!element.is_number_integer())
                    throw platform::JsonError(platform::JsonError::Code::wrongType, "days",
                                              "expected a list of integers");
                days->push_back(element.get<std::int64_t>());
            }
        }
        return {Weekdays{json::requiredInt(object, "hour"), json::requiredInt(object, "minute"),
                         std::move(days)}};
    }
    if (type == "interval")
        return {Interval{json::requiredInt(object, "everyMinutes")}};
    if (type == "once")
        return {Once{json::requiredInt(object, "at")}};
    throw platform::JsonError(platform::JsonError::Code::invalidValue, "type", "unknown schedule rule type");
}

} // namespace zentrova::kit
