#include "kit/LocalPreview/LocalTunnelGate.hpp"

#include "platform/runtime/Cancellation.hpp"
#include "platform/runtime/Runtime.hpp"

#include <algorithm>
#include <stdexcept>

namespace zentrova::kit {

namespace {
constexpr int queuedWaiter = 0;
constexpr int admittedWaiter = 1;
constexpr int cancelledWaiter = 2;
} // namespace

std::shared_ptr<LocalTunnelGate> LocalTunnelGate::make(std::int64_t limit, platform::Executor executor) {
    if (!executor)
        throw std::invalid_argument("a tunnel gate needs the executor its strand runs on");
    return std::shared_ptr<LocalTunnelGate>(new LocalTunnelGate(limit, executor));
}

LocalTunnelGate::LocalTunnelGate(std::int64_t limit, const platform::Executor& executor)
    : platform::Actor(platform::Runtime::makeStrand(executor))
    , limit_(std::max<std::int64_t>(limit, 1)) {}

platform::Async<bool> LocalTunnelGate::isPaused() {
    co_return co_await isolated<bool>([this]() -> platform::Async<bool> { co_return paused_; });
}

platform::Async<std::int64_t> LocalTunnelGate::inFlight() {
    co_return co_await isolated<std::int64_t>(
        [this]() -> platform::Async<std::int64_t> { co_return running_; });
}

platform::Async<void> LocalTunnelGate::setPaused(bool paused) {
    co_await isolated([this, paused]() -> platform::Async<void> {
        paused_ = paused;
        if (!paused)
            wake();
        co_return;
    });
}

void LocalTunnelGate::wake() {
    assertOnStrand();
    while (!paused_ && running_ < limit_ && !waiters_.empty()) {
        auto waiter = std::move(waiters_.front());
        waiters_.pop_front();
        int expected = queuedWaiter;
        // A waiter that was cancelled a moment ago is passed over; its removal is on its way.
        if (!waiter.state->compare_exchange_strong(expected, admittedWaiter))
            continue;
        ++running_;
        waiter.admitted.set();
    }
}

void LocalTunnelGate::cancel(std::uint64_t id) {
    assertOnStrand();
    auto found = std::find_if(waiters_.begin(), waiters_.end(), [id](const Waiter& w) { return w.id == id; });
    if (found != waiters_.end())
        waiters_.erase(found);
}

platform::Async<void> LocalTunnelGate::enter() {
    co_await platform::throwIfCancelled();
    std::optional<Waiter> queued;
    co_await isolated([this, &queued]() -> platform::Async<void> {
        if (!paused_ && running_ < limit_ && waiters_.empty()) {
            ++running_;
            co_return;
        }
        Waiter waiter;
        waiter.id = ++nextID_;
        waiters_.push_back(waiter);
        queued = waiter;
        co_return;
    });
    if (!queued)
        co_return;
    bool cancelled = false;
    try {
        co_await queued->admitted.wait();
    } catch (const platform::CancellationError&) {
        cancelled = true;
    }
    if (!cancelled)
        co_return;
    int expected = queuedWaiter;
    if (!queued->state->compare_exchange_strong(expected, cancelledWaiter))
        co_return; // admitted in the same moment: the admission stands and must be left
    // The queue entry goes on the strand; the cancelled caller does not wait for that.
    platform::Runtime::spawn(strand(),
                             [self = shared_from_this(), id = queued->id]() -> platform::Async<void> {
                                 self->cancel(id);
                                 co_return;
                             });
    throw platform::CancellationError();
}

void LocalTunnelGate::leave() {
    platform::Runtime::spawn(strand(), [self = shared_from_this()]() -> platform::Async<void> {
        self->running_ = std::max<std::int64_t>(self->running_ - 1, 0);
        self->wake();
        co_return;
    });
}

} // namespace zentrova::kit
