#pragma once
// A one-shot event: set once, from any thread, and every coroutine that waits for it, before or
// after, resumes on its own executor. The one waiter of the runtime that the shared task and the
// async gate are built on; a service waits for "it has happened" with this, never with a waiter of
// its own.
//
// Contract:
// - `set` may be called from any thread and any number of times; the first call sets the event.
// - `wait` returns at once when the event is set. Otherwise it suspends the calling coroutine and
//   resumes it on the coroutine's own executor once the event is set; a set that comes while the
//   waiter is still on its way to suspending is not lost.
// - A waiter whose task is cancelled ends with CancellationError; the event and the other waiters
//   are unaffected.
// - A waiter whose executor's context ends first (a main queue or an io_context destroyed while it
//   waits) goes with that context: the event never touches it or its executor afterwards.
// - Copies share one event. Its state lives while a copy or a waiter holds it, so an event may be
//   dropped while coroutines wait; an event that is never set keeps them waiting until they are
//   cancelled or their context ends.

#include "platform/runtime/Async.hpp"

#include <memory>

namespace zentrova::platform {

class OneShotEvent {
public:
    /// A new event, not set.
    OneShotEvent();

    /// Sets the event and resumes every waiter; true for the call that set it. Any thread.
    bool set() const;
    /// True once the event is set. Any thread.
    bool isSet() const;
    /// Resumes when the event is set (at once when it already is), on the caller's executor. Throws
    /// CancellationError when the calling task is cancelled first.
    Async<void> wait() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace zentrova::platform
