/*
 * Reads the wall clock as whole milliseconds, and keeps a manual clock's two times behind one
 * mutex so threads can read them while another moves them.
 */
#include "platform/runtime/Clock.hpp"

namespace zentrova::platform {

// The cast drops the fraction: 1.9 ms past the epoch gives 1.
std::int64_t Clock::nowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count();
}

SystemClock& SystemClock::shared() {
    // Never destroyed: work still running on a pool while the process exits may read the time.
    static SystemClock* clock = new SystemClock;
    return *clock;
}

// Monotonic time starts one hour past its epoch, whatever `start` is.
ManualClock::ManualClock(WallTime start)
    : wall_(start)
    , monotonic_(MonotonicTime(std::chrono::hours(1))) {}

ManualClock::WallTime ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return wall_;
}

ManualClock::MonotonicTime ManualClock::monotonicNow() const {
    std::lock_guard lock(mutex_);
    return monotonic_;
}

void ManualClock::advance(std::chrono::nanoseconds by) {
    std::lock_guard lock(mutex_);
    // Needs the explicit cast because the wall clock's tick may be coarser than a nanosecond; any
    // finer remainder is lost.
    wall_ += std::chrono::duration_cast<WallTime::duration>(by);
    monotonic_ += by;
}

void ManualClock::setWallTime(WallTime to) {
    std::lock_guard lock(mutex_);
    wall_ = to;
}

} // namespace zentrova::platform
