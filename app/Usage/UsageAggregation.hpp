#pragma once
// Adding counts of which some may be unknown.

#include <climits>
#include <cstdint>
#include <optional>
#include <vector>

namespace zentrova::app {

struct UsageAggregation {
    UsageAggregation() = delete;
    /// `a + b`, held at the 64-bit limits instead of wrapping.
    static std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
        std::int64_t out = 0;
        if (__builtin_add_overflow(a, b, &out))
            return b > 0 ? INT64_MAX : INT64_MIN;
        return out;
    }
    /// The sum of the present values; nothing when none is present (an empty list too).
    static std::optional<std::int64_t> sum(const std::vector<std::optional<std::int64_t>>& values) {
        std::optional<std::int64_t> total;
        for (const auto& value : values)
            if (value)
                total = saturatingAdd(total.value_or(0), *value);
        return total;
    }
};

} // namespace zentrova::app
