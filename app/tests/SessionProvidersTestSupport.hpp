#pragma once
// Shared by the session provider tests: runs an operation on the shared pool to its end from the
// test thread.

#include "platform/runtime/Async.hpp"
#include "platform/runtime/Runtime.hpp"

#include <future>
#include <memory>

namespace zentrova::app::testsupport {

template <typename T>
T waitFor(platform::Async<T> operation) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    auto holder = std::make_shared<platform::Async<T>>(std::move(operation));
    platform::Runtime::spawn(
        platform::Runtime::pool(),
        [holder, promise]() -> platform::Async<void> { promise->set_value(co_await std::move(*holder)); },
        [promise](std::exception_ptr e) {
            if (e)
                promise->set_exception(e);
        });
    return future.get();
}

} // namespace zentrova::app::testsupport
