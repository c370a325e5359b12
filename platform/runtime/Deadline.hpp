#pragma once
// Races an operation against a deadline: whichever ends first, by result or by error, decides, and
// the other is cancelled. The deadline is a sleep of the given sleeper; when the operation wins, the
// sleep's cancellation is an ordinary result, so nothing is thrown on the common path. The system
// sleeper's deadlines share one timer per execution context, armed at the earliest of them, so a
// deadline that an operation beats costs no timer of its own.
//
// `withDeadline` resumes its caller once both sides have ended, so nothing of the race outlives it.
// `withDetachedDeadline` is the same race for a caller that must not wait for the loser (a remote
// call that may never see its cancellation, a quit that goes on whatever a step does): the
// operation and the timer are tasks of their own, the caller resumes the moment the race is decided,
// and a loser that ignores its cancellation runs on while whatever it yields is dropped.

#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zentrova::platform {

/// Now plus `timeout` on the steady clock, a negative timeout counting as none and a huge one as the
/// end of time.
std::chrono::steady_clock::time_point deadlineAfter(std::chrono::nanoseconds timeout);

namespace detail {
/// Runs `operation` and a timer of `timeout` side by side on the calling task's executor. True when
/// the operation ended first (its error is rethrown), false when the timeout passed first (the
/// operation is then cancelled and awaited; its end is dropped). When the calling task is cancelled
/// both are cancelled, and the operation's own end (its result, or its cancellation) decides.
Async<bool> raceDeadline(Sleeper& sleeper, std::chrono::nanoseconds timeout, Async<void> operation);

template <typename T>
Async<void> storeResult(Async<T> operation, std::optional<T>& into) {
    into.emplace(co_await std::move(operation));
}
} // namespace detail

/// The operation's result, or nothing when `timeout` passed first (the operation is then cancelled).
/// An error of the operation before the deadline is rethrown at once.
template <typename T>
Async<std::optional<T>> withDeadline(Sleeper& sleeper, std::chrono::nanoseconds timeout, Async<T> operation) {
    std::optional<T> result;
    auto stored = detail::storeResult(std::move(operation), result);
    const bool finished = co_await detail::raceDeadline(sleeper, timeout, std::move(stored));
    if (!finished)
        co_return std::nullopt;
    co_return std::move(result);
}

/// True when `operation` finished before `timeout`; its error before the deadline is rethrown.
inline Async<bool> withDeadline(Sleeper& sleeper, std::chrono::nanoseconds timeout, Async<void> operation) {
    return detail::raceDeadline(sleeper, timeout, std::move(operation));
}

/// What a detached deadline is measured on and waited with. With a clock, the budget is counted on
/// its monotonic time while the timer sleeps in slices of at most `deadlineTimerSlice`, so time the
/// sleeper does not count (a machine suspended, with a clock that counts it) shows at the next
/// wake-up instead of stretching the deadline; without one, the timer is one sleep of the whole
/// budget. Both must outlive the timer's task (it ends soon after the race is decided).
struct DeadlineTiming {
    const Clock* clock = nullptr;
    Sleeper* sleeper = nullptr;
};

/// The longest single sleep of a detached deadline's timer that has a clock.
inline constexpr std::chrono::seconds deadlineTimerSlice{1};

/// True when `operation` ended first (its error is then rethrown), false when `timeout` passed first
/// (the operation is then cancelled and not waited for). No timeout means no deadline; a zero or
/// negative one does not wait. A caller cancelled before the race is decided fails with
/// `CancellationError` at once, and both tasks are cancelled. The operation and the timer run on the
/// caller's executor.
Async<bool> withDetachedDeadline(DeadlineTiming timing, std::optional<std::chrono::nanoseconds> timeout,
                                 std::function<Async<void>()> operation);

/// The operation's value when it ended first; nothing when `timeout` passed first.
template <typename T>
Async<std::optional<T>> withDetachedDeadline(DeadlineTiming timing,
                                             std::optional<std::chrono::nanoseconds> timeout,
                                             std::function<Async<T>()> operation) {
    auto value = std::make_shared<std::optional<T>>();
    // Built before the await: g++ 12 mishandles temporaries inside a co_await's operands.
    std::function<Async<void>()> storing = [value,
                                            operation = std::move(operation)]() mutable -> Async<void> {
        value->emplace(co_await operation());
    };
    const bool won = co_await withDetachedDeadline(timing, timeout, std::move(storing));
    if (!won)
        co_return std::nullopt;
    co_return std::move(*value);
}

} // namespace zentrova::platform
