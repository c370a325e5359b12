#pragma once
// A task whose one result several coroutines can await: the collector's run in flight that later
// callers join, its quota pass, its pipeline. Waiting ends with the task's result or error, or with
// CancellationError when the waiting task is cancelled first (the task itself keeps running until
// `cancel`). Include only from .cpp files: it brings in asio's timer.

#include "platform/runtime/Async.hpp"
#include "platform/runtime/Runtime.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace zentrova::app {

template <typename T>
class UsageSharedTask : public std::enable_shared_from_this<UsageSharedTask<T>> {
public:
    /// Starts `body` on `executor`.
    static std::shared_ptr<UsageSharedTask> start(const platform::Executor& executor,
                                                  std::function<platform::Async<T>()> body) {
        auto task = std::shared_ptr<UsageSharedTask>(new UsageSharedTask());
        task->handle_ = platform::Runtime::spawn(
            executor,
            [task, body = std::move(body)]() -> platform::Async<void> {
                T value = co_await body();
                std::lock_guard guard(task->mutex_);
                task->value_.emplace(std::move(value));
            },
            [task](std::exception_ptr error) { task->finish(error); });
        return task;
    }

    void cancel() const { handle_.cancel(); }
    bool isFinished() const {
        std::lock_guard guard(mutex_);
        return done_;
    }

    platform::Async<T> result() {
        if (auto outcome = takeIfDone())
            co_return std::move(**outcome);
        namespace asio = boost::asio;
        auto executor = co_await asio::this_coro::executor;
        auto timer = std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
        const Registration registration(*this, timer, executor);
        if (registration.listed && !isFinished()) {
            boost::system::error_code ignored;
            co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        }
        if (auto outcome = takeIfDone())
            co_return std::move(**outcome);
        throw platform::CancellationError();
    }

private:
    UsageSharedTask() = default;

    // The value when the task has ended (copied: every waiter gets it); rethrows its error.
    std::optional<std::optional<T>> takeIfDone() const {
        std::lock_guard guard(mutex_);
        if (!done_)
            return std::nullopt;
        if (error_)
            std::rethrow_exception(error_);
        if (!value_)
            throw platform::CancellationError();
        return std::optional<T>(*value_);
    }

    // A waiter's timer and executor belong to the waiting coroutine and to its executor's context.
    // The task never owns the timer and reaches the executor only under the lock, while the waiter
    // is listed; a waiter unlists itself under the same lock as its coroutine goes (when its queue
    // ends, say). So the task's end, on whatever thread, touches nothing of a queue that has gone,
    // and the last owner of a timer is always its own coroutine.
    struct Waiter {
        const boost::asio::steady_timer* key;
        std::weak_ptr<boost::asio::steady_timer> timer;
        boost::asio::any_io_executor executor;
    };

    struct Registration {
        Registration(UsageSharedTask& owner, const std::shared_ptr<boost::asio::steady_timer>& timer,
                     const boost::asio::any_io_executor& executor)
            : task(owner)
            , key(timer.get()) {
            std::lock_guard guard(task.mutex_);
            listed = !task.done_;
            if (listed)
                task.waiters_.push_back(Waiter{key, timer, executor});
        }
        ~Registration() {
            std::lock_guard guard(task.mutex_);
            std::erase_if(task.waiters_, [&](const Waiter& waiter) { return waiter.key == key; });
        }
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

        UsageSharedTask& task;
        const boost::asio::steady_timer* key;
        bool listed = false;
    };

    // The wake is posted to each waiter's executor, where its timer lives; all under the lock.
    void finish(std::exception_ptr error) {
        std::lock_guard guard(mutex_);
        if (!value_)
            error_ = error ? error : std::make_exception_ptr(platform::CancellationError());
        done_ = true;
        for (const Waiter& waiter : waiters_)
            boost::asio::post(waiter.executor, [timer = waiter.timer] {
                if (auto alive = timer.lock())
                    alive->cancel();
            });
        waiters_.clear();
    }

    mutable std::mutex mutex_;
    bool done_ = false;
    std::optional<T> value_;
    std::exception_ptr error_;
    std::vector<Waiter> waiters_;
    platform::TaskHandle handle_;
};

} // namespace zentrova::app
