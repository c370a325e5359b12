#pragma once
// Lets a bounded number of async sections run at a time (one unless told otherwise): a caller
// acquires a place, runs its section (suspending as it likes) and releases it; later callers wait
// and are served strictly in arrival order. A place passes straight from the releasing owner to the
// first waiter, so a newly arriving caller never overtakes one that waits.
//
// Contract:
// - Every member is callable from any thread; waiters resume on their own executors.
// - `acquire` returns a ticket that owns a place, at once when one is free and nobody waits. A caller
//   whose task is cancelled while it waits (or before it would have to) ends with CancellationError,
//   owns nothing and has left the queue. If a place reached it before it saw its cancellation, that
//   place passes on, unless the gate was made to let such a waiter keep it
//   (`LateCancellation::keepsPlace`): then `acquire` returns the ticket and the caller must release.
// - While paused the gate admits nobody new; owners keep their places and waiters stay queued, and
//   resuming admits as many waiters as there is room for.
// - A waiter whose executor's context ends while it waits goes with it (see OneShotEvent); the gate
//   forgets it when it would have been served.
// - The owner must `release`; the gate never takes ownership back by itself.
// - Waiters hold the gate's state: the gate may be destroyed while they wait, which ends them with
//   CancellationError.

#include "platform/runtime/Async.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace zentrova::platform {

class AsyncGate {
public:
    using Ticket = std::uint64_t;

    /// What becomes of a place that reached a waiter before it saw its task's cancellation.
    enum class LateCancellation {
        passesOn,   ///< the waiter ends with CancellationError and the place goes to the next one
        keepsPlace, ///< the waiter is admitted: `acquire` returns its ticket
    };

    /// A gate of `limit` places; a limit below 1 is taken as 1.
    explicit AsyncGate(std::size_t limit = 1, LateCancellation late = LateCancellation::passesOn);
    AsyncGate(const AsyncGate&) = delete;
    AsyncGate& operator=(const AsyncGate&) = delete;
    /// Ends every waiter with CancellationError.
    ~AsyncGate();

    /// Waits for a place and returns the ticket that owns it; see the contract above.
    Async<Ticket> acquire();
    /// Gives the place up when `ticket` owns one, to the first waiter if there is one; otherwise
    /// nothing happens.
    void release(Ticket ticket);
    /// Ends every waiting caller with CancellationError, in queue order; the owners keep their places.
    void cancelWaiting();
    /// Stops or resumes admission (see the contract above).
    void setPaused(bool paused);
    bool isPaused() const;

    std::size_t limit() const;
    /// The tickets that own a place, oldest first.
    std::vector<Ticket> owners() const;
    /// The oldest ticket that owns a place, if any.
    std::optional<Ticket> owner() const;
    /// The tickets that wait, in queue order.
    std::vector<Ticket> waiting() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace zentrova::platform
