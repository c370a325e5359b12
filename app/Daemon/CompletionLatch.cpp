/*
 * Lets coroutines sleep until a single event happens. wait() registers a shared Waiter in the
 * latch's list and then suspends by arming it with the coroutine's completion handler; open()
 * takes the whole list and finishes each entry, while a cancelled task finishes its own entry with
 * an error. The latch's mutex guards the flag and the list, and each Waiter has a mutex of its own
 * that settles the race between opening, cancelling and arming.
 */
#include "app/Daemon/CompletionLatch.hpp"

#include "platform/runtime/MoveOnlyFunction.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace zentrova::app {

namespace asio = boost::asio;

/// One waiting task; it completes once, when the latch opens or when its task is cancelled.
struct CompletionLatch::Waiter {
    std::mutex mutex;
    bool done = false;
    boost::system::error_code result;
    platform::MoveOnlyFunction<void(boost::system::error_code)> complete;

    // The first call wins and later ones return early. If no handler is armed yet, the stored
    // result is left for arm() to deliver. The handler is moved out and called after the lock is
    // released, so code it runs cannot block on this mutex.
    void finish(boost::system::error_code ec) {
        platform::MoveOnlyFunction<void(boost::system::error_code)> handler;
        {
            std::lock_guard lock(mutex);
            if (done)
                return;
            done = true;
            result = ec;
            handler = std::move(complete);
        }
        if (handler)
            handler(ec);
    }

    /// Stores the completion, or runs it at once when the wait already finished.
    void arm(platform::MoveOnlyFunction<void(boost::system::error_code)> handler) {
        boost::system::error_code ec;
        {
            std::lock_guard lock(mutex);
            if (!done) {
                complete = std::move(handler);
                return;
            }
            ec = result;
        }
        handler(ec);
    }
};

namespace {

struct LatchInitiation {
    std::shared_ptr<CompletionLatch::Waiter> waiter;
    platform::Executor executor;
    template <typename Handler>
    void operator()(Handler handler) {
        // Slot and executor are read here because the handler is moved away below. A cancellation
        // that comes before arm() is not lost, since finish() records it.
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto target = asio::get_associated_executor(handler, executor);
        if (slot.is_connected())
            slot.assign([w = waiter](asio::cancellation_type) { w->finish(asio::error::operation_aborted); });
        waiter->arm([h = std::move(handler), target](boost::system::error_code code) mutable {
            // Posting makes the coroutine resume on its own executor instead of inside the thread
            // that called open() or cancelled.
            asio::post(target, [h = std::move(h), code]() mutable { h(code); });
        });
    }
};

template <typename Token>
auto waitForOpen(std::shared_ptr<CompletionLatch::Waiter> waiter, platform::Executor executor, Token token) {
    return asio::async_initiate<Token, void(boost::system::error_code)>(
        LatchInitiation{std::move(waiter), std::move(executor)}, token);
}

} // namespace

void CompletionLatch::open() {
    std::vector<std::shared_ptr<Waiter>> waiting;
    {
        std::lock_guard lock(mutex_);
        if (open_)
            return;
        open_ = true;
        // Emptying the list under the lock and finishing outside it keeps completions from running
        // while the latch is locked.
        waiting.swap(waiters_);
    }
    for (auto& waiter : waiting)
        waiter->finish({});
}

bool CompletionLatch::isOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

platform::Async<void> CompletionLatch::wait() {
    auto waiter = std::make_shared<Waiter>();
    {
        // Checking the flag and joining the list under one lock leaves no gap for open() to slip
        // through unseen. The lock ends before the first co_await, as the coroutine may resume on
        // another thread.
        std::lock_guard lock(mutex_);
        if (open_)
            co_return;
        waiters_.push_back(waiter);
    }
    auto executor = co_await asio::this_coro::executor;
    boost::system::error_code ec;
    // The error lands in ec instead of being thrown, so the clean-up below runs first. After a
    // cancellation it removes the entry; after open() the list has already been emptied.
    co_await waitForOpen(waiter, executor, asio::redirect_error(asio::use_awaitable, ec));
    {
        std::lock_guard lock(mutex_);
        std::erase(waiters_, waiter);
    }
    if (ec)
        throw platform::CancellationError();
}

} // namespace zentrova::app
