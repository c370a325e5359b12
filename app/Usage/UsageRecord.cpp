/*
 * Sums the four token counts with checked additions, so an incomplete or overflowing sum is never
 * passed off as a total.
 */
#include "app/Usage/UsageRecord.hpp"

namespace zentrova::app {

std::optional<std::int64_t> UsageRecord::total() const {
    if (!input || !output || !cacheRead || !cacheWrite)
        return std::nullopt;
    std::int64_t sum = 0;
    for (std::int64_t part : {*input, *output, *cacheRead, *cacheWrite})
        if (__builtin_add_overflow(sum, part, &sum))
            return std::nullopt;
    return sum;
}

} // namespace zentrova::app
