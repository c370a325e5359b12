#pragma once
// When a reminder or scheduled task made through the MCP tools falls due, in the JSON form the
// daemon's "schedule-create" takes. Parsing is strict and names the first problem in words the agent
// can act on.

#include "app/MCP/JSONValue.hpp"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace zentrova::app::mcp {

struct McpArgumentError {
    std::string message;
    friend bool operator==(const McpArgumentError&, const McpArgumentError&) = default;
};

struct ScheduleRule {
    enum class Type { once, daily, weekdays, interval };
    Type type = Type::once;
    /// Milliseconds since 1970 (once).
    std::int64_t at = 0;
    /// 0..23 and 0..59 (daily, weekdays).
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    /// 0 (Sunday) ..6, as sent, repetitions kept (weekdays).
    std::vector<std::int64_t> days;
    /// 1..10080 (interval).
    std::int64_t everyMinutes = 0;

    static ScheduleRule once(std::int64_t at) { return {Type::once, at, 0, 0, {}, 0}; }
    static ScheduleRule daily(std::int64_t hour, std::int64_t minute) {
        return {Type::daily, 0, hour, minute, {}, 0};
    }
    static ScheduleRule weekdays(std::int64_t hour, std::int64_t minute, std::vector<std::int64_t> days) {
        return {Type::weekdays, 0, hour, minute, std::move(days), 0};
    }
    static ScheduleRule interval(std::int64_t everyMinutes) {
        return {Type::interval, 0, 0, 0, {}, everyMinutes};
    }

    static std::variant<ScheduleRule, McpArgumentError> parse(const JSONValue& value);
    JSONValue json() const;

    friend bool operator==(const ScheduleRule&, const ScheduleRule&) = default;
};

} // namespace zentrova::app::mcp
