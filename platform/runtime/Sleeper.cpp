#include "platform/runtime/Sleeper.hpp"

#include "platform/runtime/MoveOnlyFunction.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace zentrova::platform {

namespace asio = boost::asio;

namespace {

/// Waits on `timer`; a cancellation of the task (or of the timer by its owner) becomes
/// CancellationError unless `woken` says it was a wake-up.
Async<void> waitOn(asio::steady_timer& timer, const std::atomic<bool>* woken) {
    boost::system::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted && (woken == nullptr || !woken->load()))
        throw CancellationError();
    if (ec && ec != asio::error::operation_aborted)
        throw boost::system::system_error(ec);
}

} // namespace

Async<bool> Sleeper::sleepUnlessCancelled(std::chrono::nanoseconds duration) {
    bool elapsed = true;
    try {
        co_await sleep(duration);
    } catch (const CancellationError&) {
        elapsed = false;
    }
    co_return elapsed;
}

Async<bool> SystemSleeper::sleepUnlessCancelled(std::chrono::nanoseconds duration) {
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor, std::max(duration, std::chrono::nanoseconds(0)));
    boost::system::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (ec && ec != asio::error::operation_aborted)
        throw boost::system::system_error(ec);
    co_return !ec;
}

Async<void> SystemSleeper::sleep(std::chrono::nanoseconds duration) {
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor, std::max(duration, std::chrono::nanoseconds(0)));
    co_await waitOn(timer, nullptr);
}

SystemSleeper& SystemSleeper::shared() {
    // Never destroyed, like the system clock: a task still running at exit may sleep on it.
    static SystemSleeper* sleeper = new SystemSleeper;
    return *sleeper;
}

/// One sleeping task. It completes once: woken by `advance`, or aborted by the task's cancellation.
struct ManualSleeper::Waiter {
    Clock::MonotonicTime deadline;
    std::mutex mutex;
    bool done = false;
    bool woken = false;
    MoveOnlyFunction<void(boost::system::error_code)> complete;

    /// Completes the wait with `ec` unless it already completed; the handler runs on its executor.
    void finish(boost::system::error_code ec) {
        MoveOnlyFunction<void(boost::system::error_code)> handler;
        {
            std::lock_guard lock(mutex);
            if (done)
                return;
            done = true;
            woken = !ec;
            handler = std::move(complete);
        }
        if (handler)
            handler(ec);
    }
};

namespace {

/// Starts the wait of a manual sleeper's waiter: the handler is kept until `finish`, and the task's
/// cancellation finishes it early.
struct WakeInitiation {
    std::shared_ptr<ManualSleeper::Waiter> waiter;
    Executor executor;
    template <typename Handler>
    void operator()(Handler handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto target = asio::get_associated_executor(handler, executor);
        // Before the handler can be reached from another thread: once `advance` may complete it, the
        // task may resume and end elsewhere, taking this initiation and its cancellation slot with
        // it. A cancellation that comes before the handler is stored below completes it there.
        if (slot.is_connected())
            slot.assign([w = waiter](asio::cancellation_type) { w->finish(asio::error::operation_aborted); });
        {
            // `advance` may have woken the waiter between its listing and this start: complete at once
            // then, or that wake is lost and the task sleeps for good.
            std::unique_lock lock(waiter->mutex);
            if (waiter->done) {
                const boost::system::error_code code =
                    waiter->woken ? boost::system::error_code{}
                                  : boost::system::error_code(asio::error::operation_aborted);
                lock.unlock();
                asio::post(target, [h = std::move(handler), code]() mutable { h(code); });
                return;
            }
            waiter->complete = [h = std::move(handler), target](boost::system::error_code code) mutable {
                asio::post(target, [h = std::move(h), code]() mutable { h(code); });
            };
        }
    }
};

/// A plain function, so that no lambda temporary lives inside a co_await expression (g++ 12
/// destroys such temporaries twice).
template <typename Token>
auto waitForWake(std::shared_ptr<ManualSleeper::Waiter> waiter, Executor executor, Token token) {
    return asio::async_initiate<Token, void(boost::system::error_code)>(
        WakeInitiation{std::move(waiter), std::move(executor)}, token);
}

} // namespace

ManualSleeper::ManualSleeper(ManualClock& clock, std::chrono::nanoseconds passAtOnceBelow)
    : clock_(clock)
    , passAtOnceBelow_(passAtOnceBelow) {}

ManualSleeper::~ManualSleeper() = default;

std::vector<std::chrono::nanoseconds> ManualSleeper::requested() const {
    std::lock_guard lock(mutex_);
    return requested_;
}

Async<void> ManualSleeper::sleep(std::chrono::nanoseconds duration) {
    const bool elapsed = co_await sleepUnlessCancelled(duration);
    if (!elapsed)
        throw CancellationError();
    co_return; // g++ 12 takes the end of this coroutine for a missing return without it
}

Async<bool> ManualSleeper::sleepUnlessCancelled(std::chrono::nanoseconds duration) {
    auto executor = co_await asio::this_coro::executor;
    bool passes = false;
    {
        std::lock_guard lock(mutex_);
        requested_.push_back(duration);
        passes = duration < passAtOnceBelow_;
    }
    if (passes && duration > std::chrono::nanoseconds(0))
        advance(duration);
    if (passes || duration <= std::chrono::nanoseconds(0)) {
        co_await asio::post(executor, asio::use_awaitable);
        co_return true;
    }
    auto waiter = std::make_shared<Waiter>();
    waiter->deadline = clock_.monotonicNow() + duration;
    {
        std::lock_guard lock(mutex_);
        waiters_.push_back(waiter);
    }
    // The wait below cannot throw (errors are redirected), so the waiter is removed right after it.
    // (No RAII guard here: g++ 12 mishandles aggregates with destructors in coroutine frames.)
    boost::system::error_code ec;
    co_await waitForWake(waiter, executor, asio::redirect_error(asio::use_awaitable, ec));
    {
        std::lock_guard lock(mutex_);
        std::erase(waiters_, waiter);
    }
    co_return !ec;
}

void ManualSleeper::advance(std::chrono::nanoseconds by) {
    clock_.advance(by);
    auto now = clock_.monotonicNow();
    std::vector<std::shared_ptr<Waiter>> due;
    {
        std::lock_guard lock(mutex_);
        for (auto& w : waiters_)
            if (w->deadline <= now)
                due.push_back(w);
    }
    std::stable_sort(due.begin(), due.end(),
                     [](const auto& a, const auto& b) { return a->deadline < b->deadline; });
    for (auto& w : due)
        w->finish({});
}

std::size_t ManualSleeper::sleeperCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(waiters_.begin(), waiters_.end(), [](const auto& w) {
        std::lock_guard waiterLock(w->mutex);
        return !w->done;
    }));
}

} // namespace zentrova::platform
