#pragma once
// A one-shot event that tasks can wait for: once opened it stays open, and every waiter, present or
// future, resumes on its own executor. Used to wait for the end of a task that a handle alone cannot
// be awaited for.

#include "platform/runtime/Async.hpp"

#include <memory>
#include <mutex>
#include <vector>

namespace zentrova::app {

class CompletionLatch {
public:
    CompletionLatch() = default;
    CompletionLatch(const CompletionLatch&) = delete;
    CompletionLatch& operator=(const CompletionLatch&) = delete;

    /// Opens the latch and resumes every waiter; later calls do nothing. Callable from any thread.
    void open();
    bool isOpen() const;
    /// Resumes when the latch is open (at once when it already is). Throws CancellationError when the
    /// waiting task is cancelled first; the latch is unaffected.
    platform::Async<void> wait();

    struct Waiter;

private:
    mutable std::mutex mutex_;
    bool open_ = false;
    std::vector<std::shared_ptr<Waiter>> waiters_;
};

} // namespace zentrova::app
