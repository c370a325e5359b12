#include "platform/runtime/Runtime.hpp"

#include "platform/Log.hpp"
#include "platform/runtime/MainQueue.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace zentrova::platform {

namespace asio = boost::asio;

struct TaskHandle::State {
    Executor executor;
    asio::cancellation_signal signal; // touched only on `executor`
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};
};

namespace {

// The pools are never destroyed: at exit a pool's destructor would destroy the handlers still queued
// on it, and with them coroutine frames whose locals (an HTTP session, a timer) reach back into a
// pool's services that are already gone. `Runtime::shutdown()` stops and joins them instead.
asio::thread_pool& sharedPool() {
    static auto* pool = new asio::thread_pool(std::max(2u, std::thread::hardware_concurrency()));
    return *pool;
}

/// Blocking work gets its own threads so that it can never starve the actors' pool.
asio::thread_pool& blockingPool() {
    static auto* pool = new asio::thread_pool(8);
    return *pool;
}

/// One thread: asio's scheduler then runs the reactor and the handlers it readies on that thread
/// without waking another.
asio::thread_pool& reactorPool() {
    static auto* pool = new asio::thread_pool(1);
    return *pool;
}

} // namespace

Executor Runtime::pool() {
    return sharedPool().get_executor();
}

Executor Runtime::reactor() {
    return reactorPool().get_executor();
}

Executor Runtime::makeStrand() {
    return asio::make_strand(sharedPool().get_executor());
}

Executor Runtime::makeStrand(const Executor& executor) {
    // A main queue runs one handler at a time already. A strand on it would also live in the queue's
    // services, and a copy released on another thread after the queue is gone would touch them.
    if (MainQueue::isQueueExecutor(executor))
        return executor;
    return asio::make_strand(executor);
}

namespace {

/// `body` with its outcome kept until it has ended. Boost 1.81's co_spawn posts once more after a body
/// that ended without suspending, and that post throws, on a pool thread and outside any handler, when
/// the task was cancelled meanwhile; with cancellation checks off after the body, the body's own
/// outcome (a CancellationError included) is what the task ends with.
Async<void> settled(std::function<Async<void>()> body) {
    std::exception_ptr failure;
    try {
        co_await body();
    } catch (...) {
        failure = std::current_exception();
    }
    co_await asio::this_coro::throw_if_cancelled(false);
    if (failure)
        std::rethrow_exception(failure);
}

/// Starts the task of `state` on its executor; `onDone` runs there with the task's outcome.
void startTask(const std::shared_ptr<TaskHandle::State>& state, std::function<Async<void>()> body,
               std::function<void(std::exception_ptr)> onDone) {
    // Start through dispatch so that the cancellation slot is bound on the task's executor.
    asio::dispatch(state->executor, [state, body = std::move(body), onDone = std::move(onDone)]() mutable {
        if (state->cancelled) {
            state->finished = true;
            if (onDone)
                onDone(std::make_exception_ptr(CancellationError()));
            return;
        }
        asio::co_spawn(state->executor, settled(std::move(body)),
                       asio::bind_cancellation_slot(state->signal.slot(), [state, onDone = std::move(onDone)](
                                                                              std::exception_ptr error) {
                           state->finished = true;
                           if (error && state->cancelled) {
                               // Timers and operations report cancellation in their own way;
                               // to the task's owner every one of them is a cancellation.
                               try {
                                   std::rethrow_exception(error);
                               } catch (const CancellationError&) {
                                   // Already a cancellation: handed on as it is.
                               } catch (const boost::system::system_error& e) {
                                   if (e.code() == asio::error::operation_aborted)
                                       error = std::make_exception_ptr(CancellationError());
                               } catch (...) {
                                   // Any other failure of a cancelled task is handed on as it came.
                               }
                           }
                           if (onDone)
                               onDone(error);
                           // The cancellation slot points into `state`, and asio clears it only after
                           // this handler returns: keep the state alive until then.
                           asio::post(state->executor, [keep = state] {});
                       }));
    });
}

/// Cancels the task of `state`: its signal is emitted on the task's executor, where the task also
/// ends, so an emission never meets a task that has finished.
void cancelTask(const std::shared_ptr<TaskHandle::State>& state) {
    if (state->finished || state->cancelled.exchange(true))
        return;
    asio::dispatch(state->executor, [state] {
        if (!state->finished)
            state->signal.emit(asio::cancellation_type::terminal);
    });
}

/// Runs the body as a task of its own on the target executor and completes the caller on its own
/// executor once the task has ended. The caller's cancellation reaches the task only through its
/// handle, which keeps what it touches alive and does nothing once the task has finished.
///
/// asio's own co_spawn with use_awaitable is not used for this hop: its cancellation handler lives
/// in the caller's slot and is handed to the target executor by address, so a cancellation that
/// meets the task's end runs on the target after the resumed caller has already freed it.
struct HopInitiation {
    Executor target;
    std::function<Async<void>()> body;

    template <typename Handler>
    void operator()(Handler handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto caller = asio::get_associated_executor(handler);
        auto state = std::make_shared<TaskHandle::State>();
        state->executor = target;
        // Before the task starts: once it may end, the caller may resume on another thread.
        if (slot.is_connected())
            slot.assign([state](asio::cancellation_type) { cancelTask(state); });
        auto done = std::make_shared<std::optional<Handler>>(std::move(handler));
        startTask(state, std::move(body), [done, caller, slot](std::exception_ptr error) mutable {
            asio::post(caller, [done, slot, error]() mutable {
                slot.clear();
                Handler resume = std::move(**done);
                done->reset();
                std::move(resume)(error);
            });
        });
    }
};

template <typename Token>
auto startHop(Executor target, std::function<Async<void>()> body, Token token) {
    return asio::async_initiate<Token, void(std::exception_ptr)>(
        HopInitiation{std::move(target), std::move(body)}, token);
}

} // namespace

TaskHandle Runtime::spawn(const Executor& executor, std::function<Async<void>()> body,
                          std::function<void(std::exception_ptr)> onDone) {
    auto state = std::make_shared<TaskHandle::State>();
    state->executor = executor;
    startTask(state, std::move(body), std::move(onDone));
    return TaskHandle(state);
}

Async<void> Runtime::runOn(const Executor& executor, std::function<Async<void>()> body) {
    // The task's exception, if any, is rethrown here by use_awaitable.
    co_await startHop(executor, std::move(body), asio::use_awaitable);
}

namespace {

/// Runs blocking work on the blocking pool and completes on the caller's executor with the work's
/// exception, if any. It installs no cancellation handler: the work cannot be interrupted, so a
/// cancelled caller still waits for it, and nothing touches the caller's frame from another thread.
struct BlockingInitiation {
    std::function<void()> work;
    template <typename Handler>
    void operator()(Handler handler) {
        auto executor = asio::get_associated_executor(handler);
        asio::post(
            blockingPool(), [work = std::move(work), handler = std::move(handler), executor]() mutable {
                std::exception_ptr error;
                try {
                    work();
                } catch (...) {
                    error = std::current_exception();
                }
                asio::post(executor, [handler = std::move(handler), error]() mutable { handler(error); });
            });
    }
};

template <typename Token>
auto startBlocking(std::function<void()> work, Token token) {
    return asio::async_initiate<Token, void(std::exception_ptr)>(BlockingInitiation{std::move(work)}, token);
}

} // namespace

Async<void> Runtime::runBlocking(std::function<void()> work) {
    co_await startBlocking(std::move(work), asio::use_awaitable);
}

void Runtime::assertMayBlock([[maybe_unused]] std::string_view what) {
#ifndef NDEBUG
    const char* where = sharedPool().get_executor().running_in_this_thread() ? "a strand or the shared pool"
                        : reactorPool().get_executor().running_in_this_thread() ? "the reactor"
                        : MainQueue::isDrainingAny()                            ? "a main queue"
                                                                                : nullptr;
    if (where == nullptr)
        return;
    static std::mutex mutex;
    static std::set<std::string, std::less<>> reported;
    {
        std::lock_guard lock(mutex);
        if (!reported.insert(std::string(what)).second)
            return;
    }
    Logger(logSubsystem, "runtime")
        .error("blocking call on " + std::string(where) +
               " (use Runtime::runBlocking): " + std::string(what));
#endif
}

void Runtime::shutdown() {
    reactorPool().stop();
    reactorPool().join();
    blockingPool().stop();
    blockingPool().join();
    sharedPool().stop();
    sharedPool().join();
}

void TaskHandle::cancel() const {
    if (state_)
        cancelTask(state_);
}

bool TaskHandle::isCancelled() const {
    return state_ && state_->cancelled;
}

bool TaskHandle::isFinished() const {
    return state_ && state_->finished;
}

} // namespace zentrova::platform
