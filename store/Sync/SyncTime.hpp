#pragma once
// Time arithmetic of the synced documents: a step past the newest version and a retention added to a
// trash time stop at the top of the 64-bit range instead of wrapping, so no stored time ever jumps
// backwards.

#include <cstdint>
#include <limits>

namespace zentrova::store::synctime {

inline std::int64_t plus(std::int64_t value, std::int64_t delta) {
    constexpr auto top = std::numeric_limits<std::int64_t>::max();
    constexpr auto bottom = std::numeric_limits<std::int64_t>::min();
    if (delta > 0 && value > top - delta)
        return top;
    if (delta < 0 && value < bottom - delta)
        return bottom;
    return value + delta;
}

inline std::int64_t next(std::int64_t value) {
    return plus(value, 1);
}

} // namespace zentrova::store::synctime
