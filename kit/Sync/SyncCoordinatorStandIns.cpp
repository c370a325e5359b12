// Minimal forms of the engine operations that the start, stop and refresh call and whose full forms
// live in other files of the engine as they are completed: the loops wait and drop what they read,
// the flushes have nothing to send.
// Each definition here goes away when its own file defines the operation.

#include "kit/Sync/SyncCoordinator.hpp"

#include <boost/asio/this_coro.hpp>

namespace zentrova::kit {

namespace {

platform::Async<bool> standInCancelled() {
    auto state = co_await boost::asio::this_coro::cancellation_state;
    co_return state.cancelled() != boost::asio::cancellation_type::none;
}

} // namespace

platform::Async<void> SyncCoordinator::runEvents() {
    auto events = realtime->eventStream();
    bool running = true;
    while (running) {
        auto event = co_await events.next();
        running = event.has_value() && !(co_await standInCancelled());
    }
    co_return;
}

platform::Async<void> SyncCoordinator::runConnectionStates() {
    auto states = realtime->connectionStates();
    bool running = true;
    while (running) {
        auto state = co_await states.next();
        running = state.has_value() && !(co_await standInCancelled());
    }
    co_return;
}

platform::Async<void> SyncCoordinator::runMachineFreshness() {
    bool running = true;
    while (running) {
        co_await sleeper.sleepUnlessCancelled(std::chrono::seconds(2));
        running = !(co_await standInCancelled());
    }
    co_return;
}

void SyncCoordinator::pollOpenSessions(Date) {
    assertOnStrand();
}

platform::Async<void> SyncCoordinator::flushQueuedMachineNames() {
    co_return;
}

void SyncCoordinator::flushPendingPersists() {
    assertOnStrand();
}

platform::Async<void> SyncCoordinator::flushRelayAcks() {
    co_return;
}

platform::Async<void> SyncCoordinator::resumeActivity(bool, RefreshReason reason) {
    co_await refreshAll(reason);
    co_await onStrand([](SyncCoordinator& engine) { engine.requeueTransientFailures(); });
}

} // namespace zentrova::kit
