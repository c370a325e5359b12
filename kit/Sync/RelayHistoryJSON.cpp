/*
 * Reads loosely typed JSON numbers and times as signed 64-bit integers, giving nothing instead of
 * a wrapped value. Strings go through one digit parser that both the number reader and the time
 * reader use. The time reader tries whole seconds first and a date-time second, so a string of
 * bare digits is taken as seconds.
 */
#include "kit/Sync/RelayHistoryJSON.hpp"

#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "platform/Json.hpp"

#include <chrono>
#include <limits>

namespace zentrova::kit {

std::optional<std::int64_t> RelayHistoryJSON::decimalInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A lone sign ends up here too, so "-" is refused like the empty string.
    if (text.empty())
        return std::nullopt;
    // Accumulated negatively so that the lowest value, whose magnitude has no positive twin, fits.
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // For "-12" the value runs 0, -1, -12; a step that leaves the 64-bit range ends the read.
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, c - '0', &value))
            return std::nullopt;
    }
    if (negative)
        return value;
    // "9223372036854775808" without a minus lands on the minimum, which cannot be negated.
    if (value == std::numeric_limits<std::int64_t>::min())
        return std::nullopt;
    return -value;
}

std::optional<std::int64_t> RelayHistoryJSON::int64(const platform::Json* value) {
    if (!value)
        return std::nullopt;
    if (value->is_boolean())
        return value->get<bool>() ? 1 : 0;
    if (value->is_number())
        return platform::json::truncatedNumber(*value);
    if (value->is_string())
        return decimalInteger(value->get_ref<const std::string&>());
    return std::nullopt;
}

std::optional<std::int64_t> RelayHistoryJSON::transcriptMilliseconds(const platform::Json* value) {
    if (!value)
        return std::nullopt;
    std::optional<std::int64_t> seconds;
    if (value->is_number() || value->is_boolean()) {
        // The fraction goes before the scaling: the number 1.9 becomes 1 and then 1000.
        seconds = int64(value);
    } else if (value->is_string()) {
        const auto& text = value->get_ref<const std::string&>();
        seconds = decimalInteger(text);
        if (!seconds) {
            // The one RFC 3339 reader of the system, with and without fractional seconds.
            const auto date = UsageSnapshotCodec::parseDate(text);
            if (!date)
                return std::nullopt;
            return std::chrono::duration_cast<std::chrono::milliseconds>(date->time_since_epoch()).count();
        }
    }
    std::int64_t milliseconds = 0;
    if (!seconds || __builtin_mul_overflow(*seconds, std::int64_t{1000}, &milliseconds))
        return std::nullopt;
    return milliseconds;
}

} // namespace zentrova::kit
