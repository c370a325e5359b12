#pragma once
// Races an operation against a deadline: the earlier one wins and the other is cancelled.
// Includes asio's awaitable operators; include it only where a deadline is raced.

#include "platform/runtime/Sleeper.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <chrono>
#include <optional>
#include <variant>

namespace zentrova::platform {

/// The operation's result, or nothing when `timeout` passed first (the operation is then cancelled).
template <typename T>
Async<std::optional<T>> withDeadline(Sleeper& sleeper, std::chrono::nanoseconds timeout, Async<T> operation) {
    using namespace boost::asio::experimental::awaitable_operators;
    auto result = co_await (std::move(operation) || sleeper.sleep(timeout));
    if (result.index() == 0)
        co_return std::move(std::get<0>(result));
    co_return std::nullopt;
}

/// True when `operation` finished before `timeout`.
inline Async<bool> withDeadline(Sleeper& sleeper, std::chrono::nanoseconds timeout, Async<void> operation) {
    using namespace boost::asio::experimental::awaitable_operators;
    auto result = co_await (std::move(operation) || sleeper.sleep(timeout));
    co_return result.index() == 0;
}

} // namespace zentrova::platform
