#pragma once
// The database layer's wall clock: whole milliseconds since 1970, fractions cut off.

#include <cstdint>

namespace zentrova::db {

struct KXDBClock {
    static std::int64_t nowMs();
};

} // namespace zentrova::db
