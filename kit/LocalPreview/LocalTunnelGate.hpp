#pragma once
// Bounds how many tunnel calls are in flight: callers are admitted first in, first out up to a limit,
// pausing stops admission only (admitted callers keep their places, queued ones stay queued), and a
// queued caller whose task is cancelled leaves the queue, while one the gate admitted before it saw
// the cancellation keeps its admission. The counting and the queue are a `platform::AsyncGate`'s
// (one whose late cancellations keep their places); leaves give places back one after the other on
// the gate's strand.

#include "platform/runtime/Actor.hpp"
#include "platform/runtime/AsyncGate.hpp"

#include <cstdint>
#include <memory>

namespace zentrova::kit {

class LocalTunnelGate final : public platform::Actor, public std::enable_shared_from_this<LocalTunnelGate> {
public:
    /// A limit below 1 is taken as 1. `executor` is what the gate's strand runs on; without one it
    /// throws std::invalid_argument.
    static std::shared_ptr<LocalTunnelGate> make(std::int64_t limit, platform::Executor executor);

    std::int64_t limit() const { return static_cast<std::int64_t>(gate_.limit()); }
    platform::Async<bool> isPaused();
    platform::Async<std::int64_t> inFlight();
    /// Stops or resumes admission; resuming admits as many queued callers as there is room for.
    platform::Async<void> setPaused(bool paused);
    /// Returns once admitted; throws CancellationError when the task is cancelled before that. A caller
    /// admitted before the gate saw its cancellation keeps the admission: enter returns, and the
    /// caller still leaves. Each successful enter is paired with one leave.
    platform::Async<void> enter();
    /// Gives one admission back (never below none in flight) and admits waiters, on the strand after
    /// what was asked of the gate before. It does not suspend, so a caller whose task was cancelled
    /// meanwhile still gives its place back.
    void leave();

private:
    LocalTunnelGate(std::int64_t limit, const platform::Executor& executor);

    /// Which caller holds which place does not matter: a leave gives back the oldest place.
    platform::AsyncGate gate_;
};

} // namespace zentrova::kit
