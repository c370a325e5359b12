#pragma once
// When a schedule fires. Hours, minutes and weekdays are carried as the computer sent them, out of
// range or not: the computer owns the schedule and decides what they mean.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace zentrova::kit {

struct ScheduleRuleDaily {
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    friend bool operator==(const ScheduleRuleDaily&, const ScheduleRuleDaily&) = default;
};
/// Day 0 is Sunday ... 6 Saturday; absent days differ from an empty list.
struct ScheduleRuleWeekdays {
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    std::optional<std::vector<std::int64_t>> days;
    friend bool operator==(const ScheduleRuleWeekdays&, const ScheduleRuleWeekdays&) = default;
};
struct ScheduleRuleInterval {
    std::int64_t everyMinutes = 0;
    friend bool operator==(const ScheduleRuleInterval&, const ScheduleRuleInterval&) = default;
};
/// Epoch milliseconds.
struct ScheduleRuleOnce {
    std::int64_t at = 0;
    friend bool operator==(const ScheduleRuleOnce&, const ScheduleRuleOnce&) = default;
};

struct ScheduleRule {
    using Daily = ScheduleRuleDaily;
    using Weekdays = ScheduleRuleWeekdays;
    using Interval = ScheduleRuleInterval;
    using Once = ScheduleRuleOnce;

    std::variant<Daily, Weekdays, Interval, Once> value;

    /// The form a rule takes in remote-call parameters and answers.
    platform::Json json() const;
    /// Reads the parameter form tolerantly: numbers with a fraction are cut toward zero, a "days"
    /// member that is not an array of numbers leaves days absent, and an interval must be positive.
    /// Nothing when the object holds no rule.
    static std::optional<ScheduleRule> fromParams(const platform::Json& object);

    /// The coding used when a rule is stored inside another record: the same members, read strictly.
    platform::Json encode() const;
    /// Throws platform::JsonError: missingKey or wrongType for a required member, invalidValue at
    /// "type" ("unknown schedule rule type") for a type that names no rule.
    static ScheduleRule decode(const platform::Json& object);

    friend bool operator==(const ScheduleRule&, const ScheduleRule&) = default;
};

} // namespace zentrova::kit
