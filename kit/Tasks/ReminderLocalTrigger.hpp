#pragma once
// When a planned local notification fires, in the shape the phone's notification triggers take.

#include <cstdint>
#include <optional>
#include <variant>

namespace zentrova::kit {

/// Wall-clock fields without a time zone; weekday 1 is Sunday ... 7 Saturday.
struct ReminderDateComponents {
    std::optional<std::int64_t> year;
    std::optional<std::int64_t> month;
    std::optional<std::int64_t> day;
    std::optional<std::int64_t> hour;
    std::optional<std::int64_t> minute;
    std::optional<std::int64_t> weekday;
    friend bool operator==(const ReminderDateComponents&, const ReminderDateComponents&) = default;
};

struct ReminderCalendarTrigger {
    ReminderDateComponents components;
    bool repeats = false;
    friend bool operator==(const ReminderCalendarTrigger&, const ReminderCalendarTrigger&) = default;
};

struct ReminderTimeIntervalTrigger {
    double seconds = 0;
    bool repeats = false;
    friend bool operator==(const ReminderTimeIntervalTrigger&, const ReminderTimeIntervalTrigger&) = default;
};

using ReminderLocalTrigger = std::variant<ReminderCalendarTrigger, ReminderTimeIntervalTrigger>;

} // namespace zentrova::kit
