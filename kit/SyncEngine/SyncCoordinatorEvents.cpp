// The engine's side of the live events (SyncLiveEvents): its forwarders to the event and connection
// loops, the poll and the self-heal, what the live events reach through their port, the connection
// flip, and the computers' freshness: a computer that has gone silent while the phone listens is shown
// offline.

#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "kit/SyncEngine/SyncTaskHandles.hpp"

namespace zentrova::kit {

namespace {

// Milliseconds since the epoch, the unit handleMachineUpdate uses for its heartbeat stamps; the
// two are subtracted from each other, so they must stay alike.
std::int64_t eventsWallMs(const platform::Clock& clock) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
}

} // namespace

platform::Async<void> SyncCoordinator::runEvents() {
    assertOnStrand();
    co_await liveEvents.runEvents();
}

platform::Async<void> SyncCoordinator::runConnectionStates() {
    assertOnStrand();
    co_await liveEvents.runConnectionStates();
}

platform::Async<void> SyncCoordinator::pollOpenSessions(Date now) {
    assertOnStrand();
    co_await liveEvents.pollOpenSessions(now);
}

// The id is not passed on: the live events treat missed messages as a matter of the channel, not
// of one session.
platform::Async<void> SyncCoordinator::socketMissedMessages(std::string sessionId) {
    assertOnStrand();
    (void)sessionId;
    co_await liveEvents.socketMissedMessages();
}

platform::Async<void> SyncCoordinator::connectivityRecovered(std::string except) {
    assertOnStrand();
    co_await liveEvents.connectivityRecovered(std::move(except));
}

void SyncCoordinator::scheduleConnectionFlip() {
    assertOnStrand();
    connection.scheduleFlip();
}

// The state is worked out when the flip falls due, not when it was scheduled, so a connection that
// recovered in between shows no change and nothing is published.
void SyncCoordinator::applyConnectionFlip() {
    assertOnStrand();
    const SyncConnectionState shown = connection.evaluate(clock.now());
    if (shown == snapshot.connection)
        return;
    snapshot.connection = shown;
    publish();
}

// Checks the computers once per tick until the task is cancelled. The override, when set, replaces
// the clock for both the ticks and the stamps, so that the differences stay meaningful.
platform::Async<void> SyncCoordinator::runMachineFreshness() {
    assertOnStrand();
    auto machineNow = [this] { return machineClockOverride ? *machineClockOverride : eventsWallMs(clock); };
    std::int64_t lastTick = machineNow();
    bool running = !(co_await platform::taskCancelled());
    while (running) {
        const bool slept = co_await sleeper.sleepUnlessCancelled(machineFreshnessTick);
        // Cancellation is asked for again after a full sleep, so that no check runs and nothing is
        // published for a task that has just been stopped.
        running = slept && !(co_await platform::taskCancelled());
        if (!running)
            break;
        const std::int64_t now = machineNow();
        // The stamps must be moved before the check below; otherwise the length of the gap would
        // count as silence and computers would be marked offline on waking.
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

// First marks silent computers offline, then compares what is shown with what presence should be
// by now, and rebuilds at most once for both.
void SyncCoordinator::evaluateMachineFreshness(std::int64_t now) {
    assertOnStrand();
    bool changed = false;
    if (std::holds_alternative<SyncConnectionState::Connected>(snapshot.connection.value) &&
        connection.appActive()) {
        std::vector<std::string> silent;
        for (const auto& [id, record] : machineRecords) {
            if (!record.active)
                continue;
            // A computer without a stamp gets one now, so its silence starts at zero and it has
            // the full allowance; an existing stamp is left as it is.
            auto [stamp, added] = machineHeartbeatLocal.try_emplace(id, now);
            if (now - stamp->second > machineHeartbeatSilenceMs)
                silent.push_back(id);
        }
        for (const auto& id : silent) {
            markMachineOfflineWithoutGrace(id, now);
            changed = true;
        }
    } else {
        // While the phone is not listening, the stamps keep moving along with the time. Silence is
        // counted afresh once it is connected and active again.
        for (auto& [id, stamp] : machineHeartbeatLocal)
            stamp = now;
    }
    // Presence depends on the time as well as on the record, so a computer can pass from
    // reconnecting to offline with no event at all. One summary that differs is enough to call for
    // a rebuild.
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

// Changes state only; the caller rebuilds once after all silent computers are marked. The offline
// time is set back 45 seconds: with now at 100000 it becomes 55000.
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

// ---- The live events' port ----

SyncRealtimeTransport& SyncCoordinator::LiveEventsPort::realtime() {
    return *engine.realtime;
}

platform::Async<void> SyncCoordinator::LiveEventsPort::handle(RealtimeEvent event) {
    return engine.handle(std::move(event));
}

const SyncConnectionState& SyncCoordinator::LiveEventsPort::shownConnection() {
    return engine.snapshot.connection;
}

// Only sets the state; unlike applyConnectionFlip it does not publish, so the caller must call
// publish itself.
void SyncCoordinator::LiveEventsPort::showConnection(const SyncConnectionState& state) {
    engine.snapshot.connection = state;
}

void SyncCoordinator::LiveEventsPort::publish() {
    engine.publish();
}

platform::Async<void> SyncCoordinator::LiveEventsPort::reconnected() {
    return engine.handleReconnect();
}

void SyncCoordinator::LiveEventsPort::channelDown() {
    // Pushes may be missed while the channel is down: terminal documents fall back to their shorter
    // cache lifetime.
    engine.terminalKV->markAllUnpushed();
}

std::vector<std::string> SyncCoordinator::LiveEventsPort::openSessionIDs() {
    // The ids are copied, so the caller may suspend while timelines open or close.
    std::vector<std::string> open;
    for (const auto& [id, rows] : engine.openTimelines)
        open.push_back(id);
    return open;
}

bool SyncCoordinator::LiveEventsPort::isOpen(const std::string& sessionId) {
    return engine.openTimelines.contains(sessionId);
}

std::int64_t SyncCoordinator::LiveEventsPort::lastSequence(const std::string& sessionId) {
    auto found = engine.lastSequence.find(sessionId);
    // A session without a recorded sequence gives 0, and the lookup adds no entry for it, as
    // operator[] would.
    return found == engine.lastSequence.end() ? 0 : found->second;
}

platform::Async<void> SyncCoordinator::LiveEventsPort::catchUp(std::string sessionId) {
    return engine.catchUp(std::move(sessionId));
}

std::optional<SyncCoordinator::Date>
SyncCoordinator::LiveEventsPort::lastPostDeliveredAt(const std::string& sessionId) {
    return engine.sends.lastPostDeliveredAt(sessionId);
}

} // namespace zentrova::kit
