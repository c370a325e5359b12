#include "platform/runtime/Deadline.hpp"

#include "platform/runtime/MoveOnlyFunction.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::platform {

namespace asio = boost::asio;

namespace {

/// The two sides of one race. The first to end decides and cancels the other; the caller resumes
/// once both have ended, so neither outlives the race.
struct Race {
    asio::cancellation_signal operationSignal;
    asio::cancellation_signal timerSignal;
    std::mutex mutex; // the two sides may end on different threads of an unserialised executor
    int running = 2;
    bool operationDone = false;
    bool timerDone = false;
    bool decided = false;
    bool operationFirst = false;
    bool elapsed = false;
    std::exception_ptr operationError;
    MoveOnlyFunction<void(std::exception_ptr, bool)> complete;

    void operationEnded(std::exception_ptr error) {
        bool cancelTimer = false;
        bool last = false;
        {
            std::lock_guard lock(mutex);
            if (!decided) {
                decided = operationFirst = cancelTimer = true;
                operationError = error;
            } else if (!elapsed) {
                operationError = error; // the task was cancelled: the operation's own end counts
            }
            operationDone = true;
            cancelTimer = cancelTimer && !timerDone;
            last = --running == 0;
        }
        if (cancelTimer)
            timerSignal.emit(asio::cancellation_type::terminal);
        if (last)
            end();
    }

    void timerEnded(std::exception_ptr error, bool timerElapsed) {
        bool cancelOperation = false;
        bool last = false;
        {
            std::lock_guard lock(mutex);
            if (!decided) {
                decided = cancelOperation = true;
                elapsed = !error && timerElapsed;
            }
            timerDone = true;
            cancelOperation = cancelOperation && !operationDone;
            last = --running == 0;
        }
        if (cancelOperation)
            operationSignal.emit(asio::cancellation_type::terminal);
        if (last)
            end();
    }

    /// The calling task was cancelled: both sides stop.
    void cancelBoth(asio::cancellation_type type) {
        bool operationRunning = false;
        bool timerRunning = false;
        {
            std::lock_guard lock(mutex);
            operationRunning = !operationDone;
            timerRunning = !timerDone;
        }
        if (operationRunning)
            operationSignal.emit(type);
        if (timerRunning)
            timerSignal.emit(type);
    }

    void end() {
        if (!operationFirst && elapsed)
            complete(nullptr, false);
        else
            complete(operationError, true);
    }
};

struct RaceInitiation {
    Sleeper* sleeper;
    std::chrono::nanoseconds timeout;
    Async<void> operation;

    template <typename Handler>
    void operator()(Handler handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto executor = asio::get_associated_executor(handler);
        auto race = std::make_shared<Race>();
        race->complete = [h = std::move(handler), executor, slot](std::exception_ptr error,
                                                                  bool finished) mutable {
            asio::post(executor, [h = std::move(h), error, finished, slot]() mutable {
                slot.clear();
                h(error, finished);
            });
        };
        if (slot.is_connected()) {
            slot.assign([race](asio::cancellation_type type) { race->cancelBoth(type); });
        }
        asio::co_spawn(
            executor, std::move(operation),
            asio::bind_cancellation_slot(race->operationSignal.slot(),
                                         [race](std::exception_ptr e) { race->operationEnded(e); }));
        asio::co_spawn(executor, sleeper->sleepUnlessCancelled(timeout),
                       asio::bind_cancellation_slot(race->timerSignal.slot(),
                                                    [race](std::exception_ptr e, bool timerElapsed) {
                                                        race->timerEnded(e, timerElapsed);
                                                    }));
    }
};

/// A plain function, so that no temporary with captures lives inside the co_await expression.
template <typename Token>
auto startRace(Sleeper& sleeper, std::chrono::nanoseconds timeout, Async<void> operation, Token token) {
    return asio::async_initiate<Token, void(std::exception_ptr, bool)>(
        RaceInitiation{&sleeper, timeout, std::move(operation)}, token);
}

} // namespace

Async<bool> detail::raceDeadline(Sleeper& sleeper, std::chrono::nanoseconds timeout, Async<void> operation) {
    co_return co_await startRace(sleeper, timeout, std::move(operation), asio::use_awaitable);
}

} // namespace zentrova::platform
