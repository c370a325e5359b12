// Start, stop and refresh: the four loops and the network watcher, the first refresh and the queued
// work at start, a stop that loses nothing queued or committed, and the one refresh of computers
// and session list, paced for automatic callers and coalesced when requests overlap.

#include "kit/Realtime/RealtimeReconnectPolicy.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "kit/SyncEngine/SyncTaskHandles.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "platform/runtime/OneShotEvent.hpp"

#include <boost/asio/this_coro.hpp>

namespace zentrova::kit {

using sync_tasks::cancelAll;
using sync_tasks::cancelOne;

const platform::Signposter& SyncCoordinator::syncSignposter() {
    static const platform::Signposter signposter("com.zentrova.syncperf", "sync");
    return signposter;
}

platform::Async<void> SyncCoordinator::start() {
    co_await isolated([this]() { return startOnStrand(); });
}

platform::Async<void> SyncCoordinator::stop() {
    co_await isolated([this]() { return stopOnStrand(); });
}

platform::Async<void> SyncCoordinator::refreshAll() {
    co_await refreshAll(RefreshReason::user);
}

platform::Async<void> SyncCoordinator::refreshAll(RefreshReason reason) {
    co_await isolated([this, reason]() { return refreshOnStrand(reason); });
}

platform::Async<bool> SyncCoordinator::loadMoreSessions() {
    co_return co_await isolated<bool>([this]() { return loadMoreSessionsStep(); });
}

platform::Async<std::optional<SyncRefreshFailure>> SyncCoordinator::refreshFailure() {
    co_return co_await isolated<std::optional<SyncRefreshFailure>>(
        [this]() -> platform::Async<std::optional<SyncRefreshFailure>> { co_return lastRefreshFailure; });
}

void SyncCoordinator::installNetworkHandler() {
    std::weak_ptr<SyncCoordinator> weak = weak_from_this();
    networkMonitor->setHandler([weak]() -> platform::Async<void> {
        auto engine = weak.lock();
        if (!engine)
            co_return;
        co_await engine->resumeActivity(false, RefreshReason::automatic);
        ReconnectTrigger trigger;
        trigger.kind = ReconnectTrigger::Kind::networkPathRestored;
        co_await engine->realtime->requestReconnect(trigger);
    });
}

platform::Async<void> SyncCoordinator::startOnStrand() {
    assertOnStrand();
    if (!runTasks.empty())
        co_return;
    stopped = false;
    snapshot.connection = SyncConnectionState::connecting();
    publish();
    if (networkMonitor) {
        // The handler holds the engine weakly, which only a shared owner can give.
        installNetworkHandler();
        networkMonitor->start();
    }
    runTasks.push_back(spawn([this] { return runEvents(); }));
    runTasks.push_back(spawn([this] { return runConnectionStates(); }));
    runTasks.push_back(spawn([this] { return runMachineFreshness(); }));
    runTasks.push_back(spawn([this] { return liveEvents.runPoll(); }));
    if (snapshot.sessions.empty())
        restoreSessionRecordsFromDisk();
    std::exception_ptr connectFailure;
    try {
        co_await realtime->connect();
    } catch (...) {
        // The connection loop shows why the channel is down; start goes on.
        connectFailure = std::current_exception();
    }
    if (connectFailure && isCancellation(connectFailure) && co_await platform::taskCancelled())
        std::rethrow_exception(connectFailure);
    restoreSessionRecordsFromDisk();
    if (phoneAuthoredBackfilled) {
        std::optional<std::set<std::string>> retained;
        if (!sessionMarkersWriteFailed)
            retained = goneOnServerSessionIDs;
        detailCacheGate->setRetainedSessionIDs(retained);
    } else {
        startPhoneAuthoredBackfillIfNeeded();
    }
    co_await refreshOnStrand(RefreshReason::user);
    // Gaps whose fill the last stop ended are filled again, now that the computers are known.
    holes.scheduleAllFills();
    co_await flushOutboxes();
    machineNameGaveUp.clear();
    machineNameFailures.clear();
    co_await flushQueuedMachineNames();
}

platform::Async<void> SyncCoordinator::stopOnStrand() {
    assertOnStrand();
    // A running refresh ends here too, so that nothing reaches the relay once stop has returned.
    cancelOne(refreshTask);
    awaitingSessions.clear();
    cancelAll(byIDTasks);
    byIDRequestIDs.clear();
    liveEvents.stop();
    flushPendingPersists();
    // As a wipe does, the stop starts no commit while it waits for those in flight: a busy session
    // would otherwise start one after another and hold it. What is saved meanwhile is kept.
    co_await awaitCommitsInFlightCounted(stopsWaiting);
    // The saves taken during the wait are written now. From here no commit starts and no save is
    // taken until a start; the stop waits for these last commits, and then nothing waits for one.
    flushScheduledSaves();
    stopped = true;
    co_await awaitCommitsInFlight();
    cancelOne(relayAckTask);
    cancelOne(lazyMaintenanceTask);
    cancelOne(machineNameRetryTask);
    cancelOne(phoneAuthoredBackfillTask);
    co_await flushRelayAcks();
    if (sessionRecordsPersistTask) {
        cancelOne(sessionRecordsPersistTask);
        persistSessionRecordsNow(false);
    }
    cancelAll(latestJoinTasks);
    // A gap fill would go on calling the computer and writing the detail cache after stop has
    // returned; it ends here, and its gaps stay noted for the next start.
    holes.stop();
    for (auto& task : runTasks)
        task.cancel();
    runTasks.clear();
    catchUps.stop();
    // Every flush run and back-off ends, in-flight records are queued again, and an outbox whose
    // last save failed is written now, before the app may end.
    sends.stop();
    if (networkMonitor)
        networkMonitor->stop();
    try {
        co_await realtime->disconnect();
    } catch (...) {
        // A channel that fails to close is closed as far as the engine is concerned.
    }
    // After the last wait: a retry of a commit that failed before the stop would write the stopped
    // engine's cache later (every save it took was written above).
    cancelAll(commitRetryTasks);
    cancelAll(persistTasks);
    snapshot.connection = SyncConnectionState::offline(std::string(stopReason));
    publish();
}

platform::Async<void> SyncCoordinator::awaitCommitsInFlightCounted(int& waiting) {
    ++waiting;
    std::exception_ptr failure;
    try {
        co_await awaitCommitsInFlight();
    } catch (...) {
        failure = std::current_exception();
    }
    --waiting;
    if (failure)
        std::rethrow_exception(failure);
}

platform::Async<void> SyncCoordinator::awaitCommitsInFlight() {
    assertOnStrand();
    while (!commitTasks.empty()) {
        std::vector<platform::SharedTask<void>> pending;
        for (const auto& [id, task] : commitTasks)
            pending.push_back(task);
        for (const auto& task : pending) {
            try {
                co_await task.result();
            } catch (...) {
                // A failed commit is the commit's own business; the wait is only for its end.
            }
        }
        // Each commit removes its own entry when it ends; one that did not is removed here so the
        // wait cannot spin.
        for (auto it = commitTasks.begin(); it != commitTasks.end();)
            it = it->second.isFinished() ? commitTasks.erase(it) : std::next(it);
    }
}

platform::Async<void> SyncCoordinator::refreshOnStrand(RefreshReason reason) {
    assertOnStrand();
    if (reason == RefreshReason::automatic && !snapshot.isRefreshing && lastRefreshFinishedAt &&
        !lastRefreshFailure && clock.now() - *lastRefreshFinishedAt < automaticRefreshSpacing)
        co_return;
    if (snapshot.isRefreshing) {
        if (reason == RefreshReason::user)
            needsRefresh = true;
        co_return;
    }
    snapshot.isRefreshing = true;
    publish();
    const auto interval = syncSignposter().beginInterval("refreshAll");
    platform::OneShotEvent done;
    // Both the body and its end hold the engine: the body's frame may be gone before the end runs.
    auto keep = weak_from_this().lock();
    auto finish = [this, keep, interval, done](std::exception_ptr) {
        if (!snapshot.isRefreshing)
            return;
        refreshTask.reset();
        snapshot.isRefreshing = false;
        lastRefreshFinishedAt = clock.now();
        publish();
        syncSignposter().endInterval(interval);
        done.set();
    };
    refreshTask = platform::Runtime::spawn(
        strand(),
        [this, keep]() -> platform::Async<void> {
            for (;;) {
                co_await refreshPass();
                if (!needsRefresh)
                    break;
                if (co_await platform::taskCancelled())
                    break;
            }
            if (!lastRefreshFailure && !(co_await platform::taskCancelled()))
                scheduleLazyMaintenance();
        },
        finish);
    std::exception_ptr left;
    try {
        co_await done.wait();
    } catch (...) {
        // The caller's task was cancelled: it stops waiting, the refresh goes on.
        left = std::current_exception();
    }
    if (left && !isCancellation(left))
        std::rethrow_exception(left);
}

platform::Async<void> SyncCoordinator::refreshPass() {
    assertOnStrand();
    needsRefresh = false;
    auto client = api;
    auto machines = platform::SharedTask<std::vector<Machine>>::start(
        strand(),
        [client]() -> platform::Async<std::vector<Machine>> { co_return co_await client.machines(); });
    std::exception_ptr failure;
    try {
        co_await syncSessionList();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        machines.cancel();
        try {
            co_await machines.result();
        } catch (...) {
            // The pass failed already; the machine list's own end does not matter.
        }
        recordRefreshFailure(failure);
        co_return;
    }
    std::vector<Machine> list;
    try {
        list = co_await machines.result();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        recordRefreshFailure(failure);
        co_return;
    }
    applyMachines(list, true);
    lastRefreshFailure.reset();
    snapshot.refreshFailure.reset();
    snapshot.lastRefreshSucceededAt = clock.now();
}

void SyncCoordinator::recordRefreshFailure(const std::exception_ptr& error) {
    assertOnStrand();
    if (isCancellation(error) || (refreshTask && refreshTask->isCancelled()))
        return;
    auto failure = [&]() -> SyncRefreshFailure {
        try {
            std::rethrow_exception(error);
        } catch (const PeltoAPIError& relay) {
            if (relay.code == PeltoAPIError::Code::http)
                return {SyncRefreshFailure::Http{relay.status}};
            return {SyncRefreshFailure::Transport{relay.what()}};
        } catch (const std::exception& other) {
            return {SyncRefreshFailure::Transport{other.what()}};
        } catch (...) {
            return {SyncRefreshFailure::Transport{"unknown error"}};
        }
    }();
    lastRefreshFailure = failure;
    snapshot.refreshFailure = failure;
}

SyncCoordinator::Task SyncCoordinator::spawn(std::function<platform::Async<void>()> body) {
    // The task keeps the engine alive while it runs; `stop()` cancels the engine's tasks.
    auto keep = weak_from_this().lock();
    return platform::Runtime::spawn(
        strand(), [keep, body = std::move(body)]() -> platform::Async<void> { co_await body(); });
}

} // namespace zentrova::kit
