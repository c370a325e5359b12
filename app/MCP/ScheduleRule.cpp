/*
 * Turns the `rule` argument of a schedule tool into a `ScheduleRule` and back into JSON. `parse`
 * reads `type` first, then just the fields that type needs, and returns on the first problem with
 * an `McpArgumentError` instead of throwing. A rule that passes has its ranges checked, so `json`
 * writes the fields out without testing them again.
 */
#include "app/MCP/ScheduleRule.hpp"

namespace zentrova::app::mcp {

namespace {

// An absent key and a value that is no whole number both come back empty, so the caller has one
// message for both.
std::optional<std::int64_t> whole(const JSONValue& rule, std::string_view key) {
    auto value = rule[key];
    return value ? value->wholeNumber() : std::nullopt;
}

// Both ends are included and an empty value is outside, which lets callers dereference after this
// test.
bool within(const std::optional<std::int64_t>& value, std::int64_t low, std::int64_t high) {
    return value && *value >= low && *value <= high;
}

McpArgumentError fail(std::string message) {
    return McpArgumentError{std::move(message)};
}

} // namespace

std::variant<ScheduleRule, McpArgumentError> ScheduleRule::parse(const JSONValue& value) {
    auto object = value.objectValue();
    auto type = value["type"];
    // The string test has to come before the dereference of `stringValue()` below.
    if (object == nullptr || object->empty() || type == nullptr || type->stringValue() == nullptr)
        return fail("rule needs a type");
    const std::string& name = *type->stringValue();
    if (name == "once") {
        auto at = whole(value, "at");
        if (!at)
            return fail("once needs at (epoch milliseconds)");
        return once(*at);
    }
    if (name == "daily" || name == "weekdays") {
        auto hour = whole(value, "hour");
        auto minute = whole(value, "minute");
        if (!within(hour, 0, 23) || !within(minute, 0, 59))
            return fail(name + " needs hour (0-23) and minute (0-59)");
        if (name == "daily")
            return daily(*hour, *minute);
        // Without `days` the rule means Monday to Friday; an empty array is refused rather than
        // read as that default.
        auto days = value["days"];
        if (days == nullptr)
            return weekdays(*hour, *minute, {1, 2, 3, 4, 5});
        auto list = days->arrayValue();
        // The limit counts entries, not distinct days: [1,1] passes and stays as sent, eight
        // entries fail even when they repeat.
        if (list == nullptr || list->empty() || list->size() > 7)
            return fail("days needs an array of 0-6");
        std::vector<std::int64_t> out;
        for (const auto& element : *list) {
            auto day = element.wholeNumber();
            if (!within(day, 0, 6))
                return fail("days needs an array of 0-6");
            out.push_back(*day);
        }
        return weekdays(*hour, *minute, std::move(out));
    }
    if (name == "interval") {
        auto every = whole(value, "everyMinutes");
        if (!within(every, 1, 10080))
            return fail("interval needs everyMinutes (1-10080)");
        return interval(*every);
    }
    return fail("Unknown rule.type: " + name);
}

JSONValue ScheduleRule::json() const {
    switch (type) {
    case Type::once:
        return JSONValue::Object{{"type", "once"}, {"at", at}};
    case Type::daily:
        return JSONValue::Object{{"type", "daily"}, {"hour", hour}, {"minute", minute}};
    case Type::weekdays: {
        JSONValue::Array list;
        for (auto day : days)
            list.emplace_back(day);
        return JSONValue::Object{{"type", "weekdays"}, {"hour", hour}, {"minute", minute}, {"days", list}};
    }
    case Type::interval:
        break;
    }
    return JSONValue::Object{{"type", "interval"}, {"everyMinutes", everyMinutes}};
}

} // namespace zentrova::app::mcp
