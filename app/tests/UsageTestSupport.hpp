#pragma once
// Running the usage adapters' coroutines to their end in a test, and small fixture helpers.

#include "platform/runtime/MainQueue.hpp"

#include <exception>
#include <functional>
#include <optional>

namespace zentrova::app::usagetest {

template <typename T>
T runAsync(std::function<platform::Async<T>()> operation) {
    platform::MainQueue queue;
    std::optional<T> result;
    platform::runToCompletion(
        queue, [&]() -> platform::Async<void> { result = co_await operation(); }, std::chrono::seconds(60));
    return std::move(*result);
}

/// The failure of `operation`; nothing when it succeeded.
template <typename T>
std::exception_ptr failureOf(std::function<platform::Async<T>()> operation) {
    try {
        runAsync<T>(std::move(operation));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

} // namespace zentrova::app::usagetest
