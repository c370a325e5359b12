#pragma once
// The units of the usage tables: times as epoch milliseconds and money as micro-units, both rounded
// to the nearest integer with halves away from zero. A value that has no 64-bit integer form (money
// that is not finite or too large) is stored as NULL. Reading back turns milliseconds into instants
// and micro-units into amounts.

#include "kit/Usage/UsageDate.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace zentrova::store::usageunits {

/// Epoch milliseconds of an instant, halves away from zero.
inline std::int64_t epochMs(kit::UsageDate date) {
    const std::int64_t ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch()).count();
    std::int64_t ms = ns / 1'000'000;
    const std::int64_t rest = ns % 1'000'000;
    if (rest >= 500'000)
        ++ms;
    else if (rest <= -500'000)
        --ms;
    return ms;
}

inline std::optional<std::int64_t> epochMs(const std::optional<kit::UsageDate>& date) {
    if (!date)
        return std::nullopt;
    return epochMs(*date);
}

/// Whole milliseconds truncated toward zero (the diagnostic rows' stamps).
inline std::int64_t truncatedMs(kit::UsageDate date) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
}

/// `value` × 1,000,000 rounded; nothing when it is not finite or falls outside the 64-bit range.
inline std::optional<std::int64_t> micros(double value) {
    if (!std::isfinite(value))
        return std::nullopt;
    const double scaled = std::round(value * 1'000'000.0);
    // 2^63 is exactly representable; anything at or beyond it has no int64 form.
    constexpr double limit = 9223372036854775808.0;
    if (!(scaled < limit && scaled >= -limit))
        return std::nullopt;
    return static_cast<std::int64_t>(scaled);
}

inline std::optional<std::int64_t> micros(const std::optional<double>& value) {
    if (!value)
        return std::nullopt;
    return micros(*value);
}

/// The instant of epoch milliseconds; values beyond what the clock can hold are clamped to its range.
inline kit::UsageDate dateFromMs(std::int64_t ms) {
    using Duration = kit::UsageDate::duration;
    constexpr std::int64_t perMs = std::chrono::duration_cast<Duration>(std::chrono::milliseconds(1)).count();
    constexpr std::int64_t maxMs = std::numeric_limits<Duration::rep>::max() / perMs;
    if (ms > maxMs)
        ms = maxMs;
    if (ms < -maxMs)
        ms = -maxMs;
    return kit::UsageDate(Duration(ms * perMs));
}

inline std::optional<kit::UsageDate> dateFromMs(const std::optional<std::int64_t>& ms) {
    if (!ms)
        return std::nullopt;
    return dateFromMs(*ms);
}

inline double fromMicros(std::int64_t value) {
    return static_cast<double>(value) / 1'000'000.0;
}

inline std::optional<double> fromMicros(const std::optional<std::int64_t>& value) {
    if (!value)
        return std::nullopt;
    return fromMicros(*value);
}

} // namespace zentrova::store::usageunits
