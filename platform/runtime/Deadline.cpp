#include "platform/runtime/Deadline.hpp"

#include "platform/runtime/MoveOnlyFunction.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::platform {

namespace asio = boost::asio;

namespace {

using SteadyClock = std::chrono::steady_clock;

/// The deadlines of races on the system sleeper, one timer per execution context for all of them.
/// The timer is armed at the earliest deadline and re-armed only for an earlier one: a deadline that
/// is dropped because its operation won leaves the timer as it is, so the usual race, whose operation
/// wins, neither arms nor cancels a timer of its own and wakes no thread. When the armed wait passes
/// it fires what is due and arms for the next deadline. A service of the context, so that deadlines
/// still pending when the context goes away (a test's main queue) go with it, unfired.
class DeadlineTimers : public asio::execution_context::service {
public:
    using Fire = MoveOnlyFunction<void()>;
    static inline asio::execution_context::id id;

    explicit DeadlineTimers(asio::execution_context& context)
        : asio::execution_context::service(context) {}

    /// The timers of `executor`'s context.
    static DeadlineTimers& of(const Executor& executor) {
        asio::execution_context& context = asio::query(executor, asio::execution::context);
        if (!asio::has_service<DeadlineTimers>(context)) {
            // The context's timer service first: services are torn down newest first, so this one
            // then goes while the timer service is still there.
            asio::steady_timer first(executor);
        }
        return asio::use_service<DeadlineTimers>(context);
    }

    /// `fire` runs on the timer's executor (one of the context's) once `at` has passed, unless
    /// `remove` took it back first or the context went away.
    std::uint64_t add(const Executor& executor, SteadyClock::time_point at, Fire fire) {
        std::lock_guard lock(mutex_);
        const std::uint64_t deadline = nextID_++;
        if (shutDown_)
            return deadline; // never fires: the context is going away
        if (!timer_)
            timer_.emplace(executor);
        pending_.emplace(Key{at, deadline}, std::move(fire));
        deadlines_.emplace(deadline, at);
        arm();
        return deadline;
    }

    /// True when the deadline had not fired (it never will now).
    bool remove(std::uint64_t deadline) {
        Fire dropped; // destroyed after the lock is let go
        std::lock_guard lock(mutex_);
        auto it = deadlines_.find(deadline);
        if (it == deadlines_.end())
            return false;
        auto entry = pending_.find(Key{it->second, deadline});
        dropped = std::move(entry->second);
        pending_.erase(entry);
        deadlines_.erase(it);
        return true;
    }

private:
    using Key = std::pair<SteadyClock::time_point, std::uint64_t>;

    void shutdown() override {
        std::map<Key, Fire> dropped;
        std::lock_guard lock(mutex_);
        shutDown_ = true;
        dropped.swap(pending_);
        deadlines_.clear();
        timer_.reset(); // its wait, if any, ends unrun with the context
    }

    void arm() {
        if (pending_.empty() || shutDown_)
            return;
        const SteadyClock::time_point earliest = pending_.begin()->first.first;
        if (armed_ && armedAt_ <= earliest)
            return;
        armed_ = true;
        armedAt_ = earliest;
        const std::uint64_t generation = ++generation_;
        timer_->expires_at(earliest);
        timer_->async_wait([this, generation](boost::system::error_code) { passed(generation); });
    }

    void passed(std::uint64_t generation) {
        std::vector<Fire> due;
        {
            std::lock_guard lock(mutex_);
            if (generation != generation_ || shutDown_)
                return; // replaced by a wait for an earlier deadline, or the context is going away
            armed_ = false;
            const auto now = SteadyClock::now();
            while (!pending_.empty() && pending_.begin()->first.first <= now) {
                auto entry = pending_.begin();
                deadlines_.erase(entry->first.second);
                due.push_back(std::move(entry->second));
                pending_.erase(entry);
            }
            arm();
        }
        for (auto& fire : due)
            fire();
    }

    std::mutex mutex_;
    std::optional<asio::steady_timer> timer_;
    std::map<Key, Fire> pending_;
    std::unordered_map<std::uint64_t, SteadyClock::time_point> deadlines_;
    std::uint64_t nextID_ = 1;
    bool armed_ = false;
    bool shutDown_ = false;
    SteadyClock::time_point armedAt_{};
    std::uint64_t generation_ = 0;
};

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
    /// The timer side's deadline among the shared ones (the system sleeper), or 0 when the timer
    /// side is a sleep of the race's sleeper, stopped through `timerSignal`.
    std::uint64_t sharedDeadline = 0;
    DeadlineTimers* timers = nullptr;

    /// Stops the timer side: its end is a result (not elapsed), never an exception.
    void stopTimer(asio::cancellation_type type) {
        if (sharedDeadline == 0) {
            timerSignal.emit(type);
            return;
        }
        // When the deadline has just fired, its end is already on its way to the executor.
        if (timers->remove(sharedDeadline))
            timerEnded(nullptr, false);
    }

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
            stopTimer(asio::cancellation_type::terminal);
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
            stopTimer(type);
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
        const bool sharedTimer = dynamic_cast<SystemSleeper*>(sleeper) != nullptr;
        if (sharedTimer) {
            // Registered before the operation starts, so that the operation's end always finds it.
            // The timer side's end runs on the race's executor, like the operation's.
            race->timers = &DeadlineTimers::of(executor);
            race->sharedDeadline = race->timers->add(executor, deadlineAfter(timeout), [race, executor] {
                asio::post(executor, [race] { race->timerEnded(nullptr, true); });
            });
        }
        asio::co_spawn(
            executor, std::move(operation),
            asio::bind_cancellation_slot(race->operationSignal.slot(),
                                         [race](std::exception_ptr e) { race->operationEnded(e); }));
        if (sharedTimer)
            return;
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

std::chrono::steady_clock::time_point deadlineAfter(std::chrono::nanoseconds timeout) {
    const auto now = SteadyClock::now();
    if (timeout <= std::chrono::nanoseconds(0))
        return now;
    if (timeout >= std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::time_point::max() - now))
        return SteadyClock::time_point::max();
    return now + std::chrono::duration_cast<SteadyClock::duration>(timeout);
}

Async<bool> detail::raceDeadline(Sleeper& sleeper, std::chrono::nanoseconds timeout, Async<void> operation) {
    co_return co_await startRace(sleeper, timeout, std::move(operation), asio::use_awaitable);
}

} // namespace zentrova::platform
