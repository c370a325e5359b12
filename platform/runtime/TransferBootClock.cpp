/*
 * Reads elapsed time from CLOCK_BOOTTIME, falling back to steady_clock when that call fails, and
 * wall time from system_clock.
 */
#include "platform/runtime/TransferBootClock.hpp"

#include <time.h>

namespace zentrova::platform {

Clock::WallTime TransferBootClock::now() const {
    return std::chrono::system_clock::now();
}

Clock::MonotonicTime TransferBootClock::monotonicNow() const {
    timespec ts{};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
        return std::chrono::steady_clock::now();
    // Adding before the cast keeps the fraction: 5 s and 250 ns give 5,000,000,250 ns.
    const auto since = std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    return MonotonicTime(std::chrono::duration_cast<MonotonicTime::duration>(since));
}

TransferBootClock& TransferBootClock::shared() {
    static TransferBootClock clock;
    return clock;
}

} // namespace zentrova::platform
