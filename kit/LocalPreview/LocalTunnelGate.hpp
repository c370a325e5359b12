#pragma once
// Bounds how many tunnel calls are in flight: callers are admitted first in, first out up to a limit,
// pausing stops admission only (admitted callers keep their places, queued ones stay queued), and a
// queued caller whose task is cancelled leaves the queue. An actor: its state changes only on its
// strand.

#include "platform/runtime/Actor.hpp"
#include "platform/runtime/OneShotEvent.hpp"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

namespace zentrova::kit {

class LocalTunnelGate final : public platform::Actor, public std::enable_shared_from_this<LocalTunnelGate> {
public:
    /// A limit below 1 is taken as 1. `executor` is what the gate's strand runs on; without one it
    /// throws std::invalid_argument.
    static std::shared_ptr<LocalTunnelGate> make(std::int64_t limit, platform::Executor executor);

    std::int64_t limit() const { return limit_; }
    platform::Async<bool> isPaused();
    platform::Async<std::int64_t> inFlight();
    /// Stops or resumes admission; resuming admits as many queued callers as there is room for.
    platform::Async<void> setPaused(bool paused);
    /// Returns once admitted; throws CancellationError when the task is cancelled before that (a caller
    /// admitted in the same moment keeps its admission). Each successful enter is paired with one leave.
    platform::Async<void> enter();
    /// Gives one admission back (never below none in flight) and admits waiters, on the strand after
    /// what was asked of the gate before. It does not suspend, so a caller whose task was cancelled
    /// meanwhile still gives its place back.
    void leave();

private:
    /// 0 queued, 1 admitted, 2 gone by cancellation: whichever of admission and cancellation comes
    /// first decides, so neither is lost.
    struct Waiter {
        std::uint64_t id = 0;
        platform::OneShotEvent admitted;
        std::shared_ptr<std::atomic<int>> state = std::make_shared<std::atomic<int>>(0);
    };

    LocalTunnelGate(std::int64_t limit, const platform::Executor& executor);
    void wake();
    void cancel(std::uint64_t id);

    const std::int64_t limit_;
    std::int64_t running_ = 0;
    bool paused_ = false;
    std::deque<Waiter> waiters_;
    std::uint64_t nextID_ = 0;
};

} // namespace zentrova::kit
