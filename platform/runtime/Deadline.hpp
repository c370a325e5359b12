#pragma once
// Races an operation against a deadline: whichever ends first, by result or by error, decides, and
// the other is cancelled. The deadline is a sleep of the given sleeper; when the operation wins, the
// sleep's cancellation is an ordinary result, so nothing is thrown on the common path. The system
// sleeper's deadlines share one timer per execution context, armed at the earliest of them, so a
// deadline that an operation beats costs no timer of its own.

#include "platform/runtime/Sleeper.hpp"

#include <chrono>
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

} // namespace zentrova::platform
