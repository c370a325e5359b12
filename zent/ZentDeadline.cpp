#include "zent/ZentDeadline.hpp"

#include "platform/runtime/Cancellation.hpp"
#include "platform/runtime/OneShotEvent.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/TransferBootClock.hpp"

#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <mutex>
#include <vector>

namespace zentrova::zent {

using platform::Async;
using platform::TaskHandle;

namespace {

/// The shared state of one race: the first outcome, the caller's wake-up and the two tasks. Every
/// field is read and written under `lock`; waking the caller and cancelling tasks happen after it is
/// let go.
struct ZentRaceGate {
    enum class Outcome { none, operation, deadline, failure };

    std::mutex lock;
    Outcome outcome = Outcome::none;
    std::exception_ptr error;
    std::vector<TaskHandle> tasks;
    /// The caller's one-shot resumption: set by the first `finish`.
    platform::OneShotEvent settled;

    /// Offers an outcome; the first offer wins and every later one is dropped. True for the winner.
    bool finish(Outcome offered, std::exception_ptr failure = nullptr) {
        std::vector<TaskHandle> taken;
        {
            std::lock_guard guard(lock);
            if (outcome != Outcome::none)
                return false;
            outcome = offered;
            error = std::move(failure);
            taken.swap(tasks);
        }
        for (const auto& task : taken)
            task.cancel();
        settled.set();
        return true;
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

Async<void> zentRaceTimer(std::shared_ptr<ZentRaceGate> gate, ZentTiming timing,
                          std::chrono::nanoseconds duration) {
    const auto deadline = timing.clock->monotonicNow() + duration;
    for (;;) {
        const auto remaining =
            std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - timing.clock->monotonicNow());
        if (remaining <= std::chrono::nanoseconds::zero())
            break;
        const auto slice = std::min<std::chrono::nanoseconds>(remaining, ZentDeadline::timerSlice);
        if (!co_await timing.sleeper->sleepUnlessCancelled(slice))
            co_return; // the race settled otherwise
    }
    gate->finish(ZentRaceGate::Outcome::deadline);
}

} // namespace

ZentTiming ZentTiming::system() {
    return {&platform::TransferBootClock::shared(), &platform::SystemSleeper::shared()};
}

Async<bool> ZentDeadline::raceOperation(ZentTiming timing, std::optional<std::chrono::nanoseconds> duration,
                                        std::function<Async<void>()> operation) {
    auto gate = std::make_shared<ZentRaceGate>();
    const auto executor = co_await boost::asio::this_coro::executor;

    std::vector<TaskHandle> started;
    started.push_back(
        platform::Runtime::spawn(executor, [gate, operation = std::move(operation)]() -> Async<void> {
            std::exception_ptr failure;
            try {
                co_await operation();
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure)
                gate->finish(ZentRaceGate::Outcome::failure, failure);
            else
                gate->finish(ZentRaceGate::Outcome::operation);
        }));
    if (duration)
        started.push_back(platform::Runtime::spawn(
            executor, [gate, timing, span = *duration]() { return zentRaceTimer(gate, timing, span); }));
    gate->adopt(std::move(started));

    try {
        co_await gate->settled.wait();
    } catch (...) {
        // The caller was cancelled: unless the race settled first, that is its outcome.
        gate->finish(ZentRaceGate::Outcome::failure, std::make_exception_ptr(platform::CancellationError()));
    }

    ZentRaceGate::Outcome outcome;
    std::exception_ptr error;
    {
        std::lock_guard guard(gate->lock);
        outcome = gate->outcome;
        error = gate->error;
    }
    if (outcome == ZentRaceGate::Outcome::failure)
        std::rethrow_exception(error);
    co_return outcome == ZentRaceGate::Outcome::operation;
}

} // namespace zentrova::zent
