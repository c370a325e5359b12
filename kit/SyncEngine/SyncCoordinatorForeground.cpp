// The app's lifecycle hooks into the engine: entering the background writes what is pending and
// tells the relay, resuming restarts the computers' clocks, the connection, the refresh, the
// catch-ups and the outbox, and the manual reconnect resumes first and then asks for a new link.

#include "kit/SyncEngine/SyncCoordinator.hpp"

namespace zentrova::kit {

namespace {

/// Above this much time in the background, becoming active forces a new connection.
constexpr double foregroundStaleSeconds = 10.0;
/// Between telling the relay the app left and sending the acknowledgements.
constexpr std::chrono::milliseconds backgroundAckPause{80};

} // namespace

platform::Async<void> SyncCoordinator::appDidBecomeActive() {
    co_await resumeActivity(true, RefreshReason::automatic);
}

platform::Async<void> SyncCoordinator::reconnectNow() {
    co_await resumeActivity(false, RefreshReason::user);
    co_await realtime->requestReconnect(ReconnectTrigger::userRequest());
}

platform::Async<void> SyncCoordinator::reconnect(ReconnectTrigger trigger) {
    const RefreshReason reason =
        trigger.kind == ReconnectTrigger::Kind::userRequest ? RefreshReason::user : RefreshReason::automatic;
    co_await resumeActivity(false, reason);
    co_await realtime->requestReconnect(trigger);
}

platform::Async<void> SyncCoordinator::setFocusedSession(std::optional<std::string> sessionId) {
    auto body = [this, sessionId]() -> platform::Async<void> {
        liveEvents.focus(sessionId);
        co_await realtime->setFocusedSession(sessionId);
    };
    co_await isolated(body);
}

platform::Async<void> SyncCoordinator::appDidEnterBackground() {
    auto body = [this]() -> platform::Async<void> {
        // The earliest moment of an unbroken stay in the background counts.
        connection.enterBackground(clock.now());
        flushPendingPersists();
        retryOutboxSave();
        co_await realtime->setAppState(false);
        co_await sleeper.sleepUnlessCancelled(backgroundAckPause);
        co_await flushRelayAcks();
    };
    co_await isolated(body);
}

platform::Async<void> SyncCoordinator::resumeActivity(bool forceReconnectIfStale, RefreshReason reason) {
    auto body = [this, forceReconnectIfStale, reason]() -> platform::Async<void> {
        const Date now = clock.now();
        const double backgroundSeconds = connection.becomeActive(now);
        const std::int64_t nowMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
        for (auto& [id, stamp] : machineHeartbeatLocal)
            stamp = nowMs;
        for (auto& [id, stamp] : machineOfflineSince)
            stamp = nowMs;
        co_await realtime->setAppState(true);
        if (forceReconnectIfStale) {
            if (backgroundSeconds > foregroundStaleSeconds) {
                const auto away = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::duration<double>(backgroundSeconds));
                co_await realtime->requestReconnect(ReconnectTrigger::foreground(away));
            } else {
                co_await realtime->connect();
            }
        } else if (!connection.connectedAt()) {
            co_await realtime->connect();
        }
        co_await refreshAll(reason);
        std::vector<std::string> open;
        for (const auto& [id, rows] : openTimelines)
            open.push_back(id);
        // One session at a time; a catch-up already running for a session is joined.
        for (const auto& id : open)
            co_await catchUp(id);
        requeueTransientFailures();
        co_await flushOutboxes();
    };
    co_await isolated(body);
}

} // namespace zentrova::kit
