#pragma once
// Races one remote call against its deadline and delivers whichever ends first, exactly once: the
// platform's detached deadline (the operation and the timer are tasks of their own on the caller's
// executor; the caller resumes the moment the race is decided and does not wait for the loser). A
// cancelled caller fails with CancellationError at once, whatever the tasks are doing. The budget is
// measured on a clock that keeps counting while the machine sleeps (the boot-time clock), while the
// timer sleeps on the injected sleeper in slices of at most `timerSlice`, so time spent suspended is
// noticed on the next wake-up instead of extending the deadline.

#include "platform/runtime/Async.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Deadline.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <chrono>
#include <functional>
#include <optional>

namespace zentrova::zent {

/// The clock that measures deadlines and the sleeper that waits for them: the boot-time clock and the
/// system's timers in production, a manual clock and sleeper in tests.
struct ZentTiming {
    platform::Clock* clock;
    platform::Sleeper* sleeper;

    static ZentTiming system();
    platform::DeadlineTiming deadline() const { return {clock, sleeper}; }
};

struct ZentDeadline {
    /// The longest single sleep of the timer before it looks at the clock again.
    static constexpr std::chrono::seconds timerSlice = platform::deadlineTimerSlice;

    /// The operation's value when it ended first; nothing when `duration` passed first (the operation
    /// is then cancelled and whatever it yields later is dropped). Rethrows the operation's own error
    /// when it failed first, and throws CancellationError when the calling task is cancelled before
    /// the race settled. A zero or negative duration does not wait; no duration means no deadline.
    template <typename T>
    static platform::Async<std::optional<T>> race(ZentTiming timing,
                                                  std::optional<std::chrono::nanoseconds> duration,
                                                  std::function<platform::Async<T>()> operation) {
        return platform::withDetachedDeadline<T>(timing.deadline(), duration, std::move(operation));
    }

    /// The race itself over an operation without a value: true when the operation ended first, false
    /// when the deadline passed first; errors as for `race`.
    static platform::Async<bool> raceOperation(ZentTiming timing,
                                               std::optional<std::chrono::nanoseconds> duration,
                                               std::function<platform::Async<void>()> operation) {
        return platform::withDetachedDeadline(timing.deadline(), duration, std::move(operation));
    }
};

} // namespace zentrova::zent
