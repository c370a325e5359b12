#pragma once
// The time-ordered row ids the stores make: lower-case UUID version 7 texts whose first 48 bits are
// the row's millisecond time, so that ids of later rows sort after those of earlier ones.

#include <cstdint>
#include <functional>
#include <string>

namespace zentrova::store {

struct KXUUIDv7 {
    /// One draw of a random-number generator; the id keeps the low 8 bits of each draw.
    using Random = std::function<std::uint64_t()>;

    /// The process's generator (seeded from the system's entropy once per thread).
    static std::uint64_t systemDraw();

    /// The 36-character id for `milliseconds` (its low 48 bits, two's complement for a negative value)
    /// with ten random bytes drawn in byte order, version 7 and variant 10.
    static std::string string(std::int64_t milliseconds, const Random& random = systemDraw);
};

} // namespace zentrova::store
