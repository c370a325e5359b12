#pragma once
// The coroutine type of every asynchronous operation, and the error a cancelled task ends with.
// Only the light awaitable header is included here; executors and timers stay in .cpp files.

#include "platform/Error.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace zentrova::platform {

template <typename T>
using Async = boost::asio::awaitable<T>;

using Executor = boost::asio::any_io_executor;

/// A task was cancelled through its handle (or its deadline passed) before it finished.
class CancellationError : public Error {
public:
    CancellationError()
        : Error("cancelled") {}
};

} // namespace zentrova::platform
