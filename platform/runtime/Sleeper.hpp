#pragma once
// Suspends the calling task for a while. The system sleeper waits on a real timer; the manual
// sleeper waits until a test advances its clock. Both end with CancellationError when the task is
// cancelled, without waiting out the rest.

#include "platform/runtime/Async.hpp"
#include "platform/runtime/Clock.hpp"

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace zentrova::platform {

class Sleeper {
public:
    Sleeper() = default;
    Sleeper(const Sleeper&) = delete;
    Sleeper& operator=(const Sleeper&) = delete;
    virtual ~Sleeper() = default;

    /// Resumes the caller on its own executor after `duration`; throws CancellationError when the
    /// calling task is cancelled first. A zero or negative duration still yields once.
    virtual Async<void> sleep(std::chrono::nanoseconds duration) = 0;
    /// Like `sleep`, but the task's cancellation is a result, not an error: true when the whole
    /// duration passed, false when the task was cancelled first. For timers that usually end by
    /// cancellation, such as deadlines. The default waits on `sleep`.
    virtual Async<bool> sleepUnlessCancelled(std::chrono::nanoseconds duration);
};

class SystemSleeper final : public Sleeper {
public:
    Async<void> sleep(std::chrono::nanoseconds duration) override;
    Async<bool> sleepUnlessCancelled(std::chrono::nanoseconds duration) override;
    static SystemSleeper& shared();
};

/// Sleeps on a ManualClock: a sleeper wakes when `advance` moves the clock to or past its deadline.
/// It keeps every duration asked of it, and can let short sleeps pass at once (for tests against a
/// real peer, where waits between attempts should cost nothing while a deadline stays put).
class ManualSleeper final : public Sleeper {
public:
    /// With `passAtOnceBelow` above zero, a sleep shorter than it moves the clock on by its duration
    /// and ends at once (still yielding once); longer sleeps wait for `advance`.
    explicit ManualSleeper(ManualClock& clock, std::chrono::nanoseconds passAtOnceBelow = {});
    ~ManualSleeper() override;
    /// Every duration passed to `sleep`, in the order asked.
    std::vector<std::chrono::nanoseconds> requested() const;

    Async<void> sleep(std::chrono::nanoseconds duration) override;
    Async<bool> sleepUnlessCancelled(std::chrono::nanoseconds duration) override;
    /// Advances the clock and wakes every sleeper whose deadline has come, earliest first. The woken
    /// tasks run when their executors are next pumped.
    void advance(std::chrono::nanoseconds by);
    /// The number of tasks currently asleep.
    std::size_t sleeperCount() const;

    struct Waiter;

private:
    ManualClock& clock_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Waiter>> waiters_;
    std::vector<std::chrono::nanoseconds> requested_;
    std::chrono::nanoseconds passAtOnceBelow_{0};
};

} // namespace zentrova::platform
