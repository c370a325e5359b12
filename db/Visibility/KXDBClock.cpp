/*
 * Reads the system clock, so values can jump when that is set.
 */
#include "db/Visibility/KXDBClock.hpp"

#include <chrono>

namespace zentrova::db {

std::int64_t KXDBClock::nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace zentrova::db
