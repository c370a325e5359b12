#pragma once
// A result that one party awaits and another delivers exactly once, from any thread: the
// continuation of a remote call, a caller waiting at the remote-call gate, a stream consumer
// waiting for the next value. A cancelled waiter is told through `onCancel` (called on the
// cancelling thread), which usually fails the result with CancellationError.

#include "platform/runtime/Async.hpp"

#include <any>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace zentrova::kit {

class PendingResult {
public:
    PendingResult() = default;
    PendingResult(const PendingResult&) = delete;
    PendingResult& operator=(const PendingResult&) = delete;

    /// Delivers `value`; false when the result was already delivered.
    bool resolve(std::any value);
    /// Delivers `error`; false when the result was already delivered.
    bool fail(std::exception_ptr error);
    bool isDone() const;

    /// Suspends until the result is delivered and returns it or rethrows its error. When the awaiting
    /// task is cancelled first, `onCancel` runs once (it should deliver something).
    static platform::Async<std::any> wait(std::shared_ptr<PendingResult> pending,
                                          std::function<void()> onCancel);

private:
    friend struct PendingAccess;
    bool deliver(std::any value, std::exception_ptr error);
    mutable std::mutex mutex_;
    bool done_ = false;
    std::any value_;
    std::exception_ptr error_;
    std::function<void()> complete_; ///< set while someone waits
};

/// The awaited value as T.
template <typename T>
platform::Async<T> waitFor(std::shared_ptr<PendingResult> pending, std::function<void()> onCancel = {}) {
    std::any value = co_await PendingResult::wait(std::move(pending), std::move(onCancel));
    co_return std::any_cast<T>(std::move(value));
}

} // namespace zentrova::kit
