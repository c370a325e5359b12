#include "platform/runtime/Cancellation.hpp"
#include "platform/runtime/Deadline.hpp"
#include "platform/runtime/OneShotEvent.hpp"
#include "platform/runtime/Runtime.hpp"

#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <mutex>
#include <vector>

namespace zentrova::platform {

namespace {

/// The shared state of one detached race: the first outcome, the caller's wake-up and the two tasks.
/// Every field is read and written under `lock`; waking the caller and cancelling tasks happen after
/// it is let go.
struct DetachedRaceGate {
    enum class Outcome { none, operation, deadline, failure };

    std::mutex lock;
    Outcome outcome = Outcome::none;
    std::exception_ptr error;
    std::vector<TaskHandle> tasks;
    /// The caller's one-shot resumption: set by the first `finish`.
    OneShotEvent settled;

    /// Offers an outcome; the first offer wins and every later one is dropped.
    void finish(Outcome offered, std::exception_ptr failure = nullptr) {
        std::vector<TaskHandle> taken;
        {
            std::lock_guard guard(lock);
            if (outcome != Outcome::none)
                return;
            outcome = offered;
            error = std::move(failure);
            taken.swap(tasks);
        }
        for (const auto& task : taken)
            task.cancel();
        settled.set();
    }

    /// Hands the started tasks over, or cancels them at once when the race has already settled.
    void adopt(std::vector<TaskHandle> started) {
        {
            std::lock_guard guard(lock);
            if (outcome == Outcome::none) {
                tasks = std::move(started);
                return;
            }
        }
        for (const auto& task : started)
            task.cancel();
    }
};

Async<void> detachedRaceTimer(std::shared_ptr<DetachedRaceGate> gate, DeadlineTiming timing,
                              std::chrono::nanoseconds duration) {
    if (timing.clock == nullptr) {
        if (!co_await timing.sleeper->sleepUnlessCancelled(duration))
            co_return; // the race settled otherwise
    } else {
        const auto deadline = timing.clock->monotonicNow() + duration;
        for (;;) {
            const auto remaining =
                std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - timing.clock->monotonicNow());
            if (remaining <= std::chrono::nanoseconds::zero())
                break;
            const auto slice = std::min<std::chrono::nanoseconds>(remaining, deadlineTimerSlice);
            if (!co_await timing.sleeper->sleepUnlessCancelled(slice))
                co_return;
        }
    }
    gate->finish(DetachedRaceGate::Outcome::deadline);
}

} // namespace

Async<bool> withDetachedDeadline(DeadlineTiming timing, std::optional<std::chrono::nanoseconds> timeout,
                                 std::function<Async<void>()> operation) {
    auto gate = std::make_shared<DetachedRaceGate>();
    const auto executor = co_await boost::asio::this_coro::executor;

    std::vector<TaskHandle> started;
    started.push_back(Runtime::spawn(executor, [gate, operation = std::move(operation)]() -> Async<void> {
        std::exception_ptr failure;
        try {
            co_await operation();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            gate->finish(DetachedRaceGate::Outcome::failure, failure);
        else
            gate->finish(DetachedRaceGate::Outcome::operation);
    }));
    if (timeout)
        started.push_back(Runtime::spawn(
            executor, [gate, timing, span = *timeout]() { return detachedRaceTimer(gate, timing, span); }));
    gate->adopt(std::move(started));

    try {
        co_await gate->settled.wait();
    } catch (...) {
        // The caller was cancelled: unless the race settled first, that is its outcome.
        gate->finish(DetachedRaceGate::Outcome::failure, std::make_exception_ptr(CancellationError()));
    }

    DetachedRaceGate::Outcome outcome;
    std::exception_ptr error;
    {
        std::lock_guard guard(gate->lock);
        outcome = gate->outcome;
        error = gate->error;
    }
    if (outcome == DetachedRaceGate::Outcome::failure)
        std::rethrow_exception(error);
    co_return outcome == DetachedRaceGate::Outcome::operation;
}

} // namespace zentrova::platform
