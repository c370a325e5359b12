#pragma once
// Races an operation against a deadline: whichever ends first, by result or by error, decides, and
// the other is cancelled. Includes asio's parallel groups; include it only where a deadline is raced.

#include "platform/runtime/Sleeper.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <exception>
#include <optional>

namespace zentrova::platform {

namespace detail {
template <typename T>
Async<T> awaitOperation(Async<T> operation) {
    co_return co_await std::move(operation);
}
inline Async<void> awaitSleep(Sleeper& sleeper, std::chrono::nanoseconds timeout) {
    co_await sleeper.sleep(timeout);
}
} // namespace detail

/// The operation's result, or nothing when `timeout` passed first (the operation is then cancelled).
/// An error of the operation before the deadline is rethrown at once.
template <typename T>
Async<std::optional<T>> withDeadline(Sleeper& sleeper, std::chrono::nanoseconds timeout, Async<T> operation) {
    namespace asio = boost::asio;
    auto executor = co_await asio::this_coro::executor;
    auto work = asio::co_spawn(executor, detail::awaitOperation(std::move(operation)), asio::deferred);
    auto timer = asio::co_spawn(executor, detail::awaitSleep(sleeper, timeout), asio::deferred);
    auto [order, workError, result, timerError] =
        co_await asio::experimental::make_parallel_group(std::move(work), std::move(timer))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    if (order[0] == 0) {
        if (workError)
            std::rethrow_exception(workError);
        co_return std::optional<T>(std::move(result));
    }
    co_return std::nullopt;
}

/// True when `operation` finished before `timeout`; its error before the deadline is rethrown.
inline Async<bool> withDeadline(Sleeper& sleeper, std::chrono::nanoseconds timeout, Async<void> operation) {
    namespace asio = boost::asio;
    auto executor = co_await asio::this_coro::executor;
    auto work = asio::co_spawn(executor, detail::awaitOperation(std::move(operation)), asio::deferred);
    auto timer = asio::co_spawn(executor, detail::awaitSleep(sleeper, timeout), asio::deferred);
    auto [order, workError, timerError] =
        co_await asio::experimental::make_parallel_group(std::move(work), std::move(timer))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    if (order[0] == 0) {
        if (workError)
            std::rethrow_exception(workError);
        co_return true;
    }
    co_return false;
}

} // namespace zentrova::platform
