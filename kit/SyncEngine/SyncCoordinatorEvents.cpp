// The realtime event loop, the connection loop with its display grace, and the computers' freshness:
// events are handled one at a time in arrival order, short drops of the connection never show, the
// reconnect work runs once per return of the connection, and a computer that has gone silent while
// the phone listens is shown offline.

#include "kit/SyncEngine/SyncCoordinator.hpp"

#include <boost/asio/this_coro.hpp>

namespace zentrova::kit {

namespace {

platform::Async<bool> eventsTaskCancelled() {
    auto state = co_await boost::asio::this_coro::cancellation_state;
    co_return state.cancelled() != boost::asio::cancellation_type::none;
}

SyncConnectionState eventsShownState(const RealtimeConnectionState& raw) {
    switch (raw.kind) {
    case RealtimeConnectionState::Kind::connected:
        return SyncConnectionState::connected();
    case RealtimeConnectionState::Kind::connecting:
        return SyncConnectionState::connecting();
    case RealtimeConnectionState::Kind::disconnected:
        break;
    }
    return SyncConnectionState::offline(raw.reason);
}

std::int64_t eventsWallMs(const platform::Clock& clock) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
}

} // namespace

platform::Async<void> SyncCoordinator::runEvents() {
    assertOnStrand();
    auto events = realtime->eventStream();
    bool running = true;
    while (running) {
        auto event = co_await events.next();
        running = event.has_value() && !(co_await eventsTaskCancelled());
        if (!running)
            break;
        std::exception_ptr failure;
        try {
            co_await handle(std::move(*event));
        } catch (...) {
            failure = std::current_exception();
        }
        // One event that fails to apply must not end the loop for the rest of the run.
        if (failure && isCancellation(failure))
            std::rethrow_exception(failure);
    }
    co_return;
}

platform::Async<void> SyncCoordinator::runConnectionStates() {
    assertOnStrand();
    auto states = realtime->connectionStates();
    // Only the first `connected` after the loop starts, or after any other report, runs the reconnect.
    bool lastWasConnected = false;
    bool reconnectHandled = false;
    bool running = true;
    while (running) {
        auto state = co_await states.next();
        running = state.has_value() && !(co_await eventsTaskCancelled());
        if (!running)
            break;
        const Date now = clock.now();
        snapshot.connection = connection.ingest(eventsShownState(*state), now);
        scheduleConnectionFlip();
        if (state->isConnected()) {
            bool reconnects = false;
            if (!connection.connectedAt()) {
                connection.markConnected(now);
                publish();
                reconnects = !lastWasConnected;
            } else if (reconnectHandled) {
                publish();
            } else {
                connection.markConnected(now);
                publish();
                reconnects = true;
            }
            if (reconnects) {
                std::exception_ptr failure;
                try {
                    co_await handleReconnect();
                } catch (...) {
                    failure = std::current_exception();
                }
                if (failure && isCancellation(failure))
                    std::rethrow_exception(failure);
                reconnectHandled = true;
            }
            lastWasConnected = true;
        } else {
            connection.markNotConnected(now);
            // Pushes may be missed while the channel is down: terminal documents fall back to their
            // shorter cache lifetime.
            terminalKV->markAllUnpushed();
            publish();
            lastWasConnected = false;
            reconnectHandled = false;
        }
    }
    co_return;
}

void SyncCoordinator::scheduleConnectionFlip() {
    assertOnStrand();
    connection.scheduleFlip();
}

void SyncCoordinator::applyConnectionFlip() {
    assertOnStrand();
    const SyncConnectionState shown = connection.evaluate(clock.now());
    if (shown == snapshot.connection)
        return;
    snapshot.connection = shown;
    publish();
}

platform::Async<void> SyncCoordinator::runMachineFreshness() {
    assertOnStrand();
    auto machineNow = [this] { return machineClockOverride ? *machineClockOverride : eventsWallMs(clock); };
    std::int64_t lastTick = machineNow();
    bool running = !(co_await eventsTaskCancelled());
    while (running) {
        const bool slept = co_await sleeper.sleepUnlessCancelled(machineFreshnessTick);
        running = slept && !(co_await eventsTaskCancelled());
        if (!running)
            break;
        const std::int64_t now = machineNow();
        if (now - lastTick > machineSuspensionGapMs) {
            // The phone was suspended: silence during the gap says nothing about the computers.
            for (auto& [id, stamp] : machineHeartbeatLocal)
                stamp = now;
        }
        evaluateMachineFreshness(now);
        lastTick = now;
    }
    co_return;
}

void SyncCoordinator::evaluateMachineFreshness(std::int64_t now) {
    assertOnStrand();
    bool changed = false;
    if (std::holds_alternative<SyncConnectionState::Connected>(snapshot.connection.value) &&
        connection.appActive()) {
        std::vector<std::string> silent;
        for (const auto& [id, record] : machineRecords) {
            if (!record.active)
                continue;
            auto [stamp, added] = machineHeartbeatLocal.try_emplace(id, now);
            if (now - stamp->second > machineHeartbeatSilenceMs)
                silent.push_back(id);
        }
        for (const auto& id : silent) {
            markMachineOfflineWithoutGrace(id, now);
            changed = true;
        }
    } else {
        for (auto& [id, stamp] : machineHeartbeatLocal)
            stamp = now;
    }
    bool stale = false;
    for (const auto& summary : snapshot.machines) {
        auto record = machineRecords.find(summary.id);
        if (record == machineRecords.end())
            continue;
        std::optional<std::int64_t> offlineSince;
        if (auto since = machineOfflineSince.find(summary.id); since != machineOfflineSince.end())
            offlineSince = since->second;
        const MachinePresence expected = machinePresence(record->second.active, offlineSince, now);
        if (summary.isOnline != expected.online || summary.isReconnecting != expected.reconnecting) {
            stale = true;
            break;
        }
    }
    if (!stale && !changed)
        return;
    rebuildMachines();
    rebuildApprovalsAndSessions();
}

void SyncCoordinator::markMachineOfflineWithoutGrace(const std::string& id, std::int64_t now) {
    assertOnStrand();
    auto record = machineRecords.find(id);
    if (record == machineRecords.end())
        return;
    record->second.active = false;
    machineWasOnline.insert(id);
    // Past the reconnecting window, so the next rebuild shows it offline at once.
    machineOfflineSince[id] = now - 45'000;
}

// ---- The connection state's port ----

std::weak_ptr<void> SyncCoordinator::ConnectionPort::owner() {
    return engine.weak_from_this();
}

void SyncCoordinator::ConnectionPort::connectionFlipDue() {
    engine.applyConnectionFlip();
}

} // namespace zentrova::kit
