/*
 * Limits the tunnel calls in flight by putting a platform::AsyncGate behind an actor's strand. A
 * caller awaits enter, does its work and calls leave, which only queues the release on that
 * strand.
 */
#include "kit/LocalPreview/LocalTunnelGate.hpp"

#include "platform/runtime/Cancellation.hpp"
#include "platform/runtime/Runtime.hpp"

#include <algorithm>
#include <stdexcept>

namespace zentrova::kit {

std::shared_ptr<LocalTunnelGate> LocalTunnelGate::make(std::int64_t limit, platform::Executor executor) {
    if (!executor)
        throw std::invalid_argument("a tunnel gate needs the executor its strand runs on");
    // The constructor is private, so make_shared cannot reach it; leave needs the gate to be owned
    // by a shared pointer.
    return std::shared_ptr<LocalTunnelGate>(new LocalTunnelGate(limit, executor));
}

// The limit is clamped before the cast, because -1 cast to an unsigned size would become a huge
// limit.
LocalTunnelGate::LocalTunnelGate(std::int64_t limit, const platform::Executor& executor)
    : platform::Actor(platform::Runtime::makeStrand(executor))
    , gate_(static_cast<std::size_t>(std::max<std::int64_t>(limit, 1)),
            platform::AsyncGate::LateCancellation::keepsPlace) {}

platform::Async<bool> LocalTunnelGate::isPaused() {
    co_return gate_.isPaused();
}

platform::Async<std::int64_t> LocalTunnelGate::inFlight() {
    co_return static_cast<std::int64_t>(gate_.owners().size());
}

platform::Async<void> LocalTunnelGate::setPaused(bool paused) {
    gate_.setPaused(paused);
    co_return;
}

platform::Async<void> LocalTunnelGate::enter() {
    // A task already cancelled stops here and takes no place, even when there is room.
    co_await platform::throwIfCancelled();
    co_await gate_.acquire();
}

void LocalTunnelGate::leave() {
    // The captured self keeps the gate alive until the queued release has run.
    platform::Runtime::spawn(strand(), [self = shared_from_this()]() -> platform::Async<void> {
        // A leave without a place (never below none in flight) gives nothing back.
        if (const auto oldest = self->gate_.owner())
            self->gate_.release(*oldest);
        co_return;
    });
}

} // namespace zentrova::kit
