#pragma once
// Lets one async section run at a time: a caller acquires the gate, runs its section (suspending as
// it likes) and releases it; later callers wait and are served strictly in arrival order. The gate
// passes straight from the releasing owner to the first waiter, so a newly arriving caller never
// overtakes one that waits.
//
// Contract:
// - Every member is callable from any thread; waiters resume on their own executors.
// - `acquire` returns the ticket that owns the gate, at once when the gate is free. A caller whose
//   task is cancelled while it waits (or before it would have to) ends with CancellationError, owns
//   nothing and has left the queue; if the gate reached it in that moment, it passes on.
// - A waiter whose executor's context ends while it waits goes with it (see OneShotEvent); the gate
//   forgets it when it would have been served.
// - The owner must `release`; the gate never takes ownership back by itself.
// - Waiters hold the gate's state: the gate may be destroyed while they wait, which ends them with
//   CancellationError.

#include "platform/runtime/Async.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace zentrova::platform {

class AsyncGate {
public:
    using Ticket = std::uint64_t;

    AsyncGate();
    AsyncGate(const AsyncGate&) = delete;
    AsyncGate& operator=(const AsyncGate&) = delete;
    /// Ends every waiter with CancellationError.
    ~AsyncGate();

    /// Waits for the gate and returns the ticket that owns it; see the contract above.
    Async<Ticket> acquire();
    /// Gives the gate up when `ticket` owns it, to the first waiter if there is one; otherwise
    /// nothing happens.
    void release(Ticket ticket);
    /// Ends every waiting caller with CancellationError, in queue order; the owner keeps the gate.
    void cancelWaiting();

    /// The ticket that owns the gate, if any.
    std::optional<Ticket> owner() const;
    /// The tickets that wait, in queue order.
    std::vector<Ticket> waiting() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace zentrova::platform
