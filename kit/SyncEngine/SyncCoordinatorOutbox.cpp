// The engine's side of its outbox (SyncOutbox): the operations that reach it, and the port through
// which the outbox reads keys and computers, changes timeline rows, posts, resumes and catches up.

#include "kit/SyncEngine/SyncCoordinator.hpp"

namespace zentrova::kit {

namespace {

/// A delivery this soon after the connection was last seen down asks for the follow-up catch-ups.
constexpr std::chrono::seconds followUpWindow{60};

} // namespace

// Control runs both ways between the engine and its outbox. Requests about sending are passed on
// to sends, which holds the records, and the OutboxPort methods lead back from the outbox into the
// engine's keys, metadata, timelines and relay client. The port mostly reads or forwards, but
// delivered has steps of its own: it waits for a catch-up and then, depending on recent connection
// trouble, starts a recovery or asks for a reconnect.
void SyncCoordinator::flush(const std::string& sessionId) {
    assertOnStrand();
    sends.flush(sessionId);
}

// Has no strand assertion, unlike flush, because the work is handed to isolated. The body is a
// coroutine only to fit the function type used here; flushAll itself is a plain call.
platform::Async<void> SyncCoordinator::flushOutboxes() {
    std::function<platform::Async<void>()> body = [this]() -> platform::Async<void> {
        sends.flushAll();
        co_return;
    };
    co_await isolated(std::move(body));
}

void SyncCoordinator::holdOutbox(const std::string& sessionId) {
    assertOnStrand();
    sends.hold(sessionId);
}

void SyncCoordinator::releaseOutbox(const std::string& sessionId) {
    assertOnStrand();
    sends.release(sessionId);
}

void SyncCoordinator::failHeldOutbox(const std::string& sessionId) {
    assertOnStrand();
    sends.failHeld(sessionId);
}

void SyncCoordinator::restartFlushLoopsAfterReconnect() {
    assertOnStrand();
    sends.restartAfterReconnect();
}

bool SyncCoordinator::persistOutbox() {
    assertOnStrand();
    return sends.persist();
}

bool SyncCoordinator::retryOutboxSave() {
    assertOnStrand();
    return sends.retrySave();
}

bool SyncCoordinator::ownsFlush(const std::string& sessionId, const domain::UUID& token) {
    return sends.ownsFlush(sessionId, token);
}

// A computer without a record counts as inactive, the same reading the published outbox state
// uses.
bool SyncCoordinator::machineActive(const std::string& machineId) {
    auto record = machineRecords.find(machineId);
    return record != machineRecords.end() && record->second.active;
}

// The two states go to different places: the outbox state belongs to the stored records, the
// message state to the timeline rows.
void SyncCoordinator::markOutbox(const std::string& sessionId, const std::set<std::string>& ids,
                                 OutboxDeliveryState records, MessageDeliveryState rows) {
    sends.markOutbox(sessionId, ids, records, rows);
}

bool SyncCoordinator::nextBatchRepeats(const std::string& sessionId, const std::set<std::string>& failed) {
    return sends.nextBatchRepeats(sessionId, failed);
}

std::optional<SyncCoordinator::VerifiedBatch> SyncCoordinator::verifiedBatch(const std::string& sessionId) {
    return sends.verifiedBatch(sessionId);
}

platform::Async<SendMessagesResponse>
SyncCoordinator::sendWithTimeout(std::string sessionId, std::vector<OutgoingMessage> messages) {
    return sends.sendWithTimeout(std::move(sessionId), std::move(messages));
}

platform::Async<void> SyncCoordinator::sleepBackoff(std::string sessionId, std::uint64_t nanoseconds) {
    return sends.sleepBackoff(std::move(sessionId), nanoseconds);
}

// ---- The port ----

std::weak_ptr<void> SyncCoordinator::OutboxPort::owner() {
    // A weak pointer lets its holder find out whether the engine still exists without keeping it
    // alive, and the void type keeps the engine's class out of the port's interface.
    return engine.weak_from_this();
}

std::optional<SessionCrypto> SyncCoordinator::OutboxPort::crypto(const std::string& sessionId) {
    return engine.crypto(sessionId);
}

bool SyncCoordinator::OutboxPort::stillUses(const SessionCrypto& crypto, const std::string& sessionId) {
    return engine.stillUses(crypto, sessionId);
}

bool SyncCoordinator::OutboxPort::unusable(const std::string& sessionId) {
    return engine.unreadableKeys.contains(sessionId);
}

bool SyncCoordinator::OutboxPort::goneOnServer(const std::string& sessionId) {
    return engine.goneOnServerSessionIDs.contains(sessionId);
}

std::optional<std::string> SyncCoordinator::OutboxPort::mirrorComputer(const std::string& sessionId) {
    return engine.mirrorComputer(sessionId);
}

bool SyncCoordinator::OutboxPort::mirrored(const std::string& sessionId) {
    auto metadata = engine.sessionMetadata.find(sessionId);
    // Tests the same flavor and flags as mirrorComputer but does not read the machine id, so the
    // answer does not depend on one being known.
    return metadata != engine.sessionMetadata.end() && metadata->second.flavor == "codex" &&
           (metadata->second.zentrovaMirror || metadata->second.nativeMirror);
}

bool SyncCoordinator::OutboxPort::machineActive(const std::string& machineId) {
    return engine.machineActive(machineId);
}

void SyncCoordinator::OutboxPort::setTimelineState(
    const std::string& sessionId, const std::set<std::string>& localIds, MessageDeliveryState state,
    const std::map<std::string, SentMessageReceipt>& receipts) {
    // Changes the rows only. Observers get a new snapshot through the separate publish call.
    engine.setTimelineState(sessionId, localIds, state, receipts);
}

void SyncCoordinator::OutboxPort::publish() {
    engine.publish();
}

platform::Async<SpawnResult> SyncCoordinator::OutboxPort::resumeSession(std::string machineId,
                                                                        std::string sessionId) {
    // Resumes with default-constructed agent modes, so nothing in the call asks for a particular
    // mode.
    return engine.resumeSession(std::move(machineId), std::move(sessionId), SessionAgentModes{});
}

platform::Async<SendMessagesResponse>
SyncCoordinator::OutboxPort::post(std::string sessionId, std::vector<OutgoingMessage> messages) {
    // The client is copied into the coroutine's frame, so the request keeps the one it started
    // with while it is suspended, even if the engine's api member is changed meanwhile.
    const auto client = engine.api;
    co_return co_await client.sendMessages(std::move(sessionId), std::move(messages));
}

platform::Async<void> SyncCoordinator::OutboxPort::delivered(std::string sessionId, bool failedBefore,
                                                             Date deliveredAt) {
    engine.assertOnStrand();
    // Read before the first wait, so connection changes during the catch-up do not affect the
    // decision.
    const auto lastNotConnectedAt = engine.connection.lastNotConnectedAt();
    // With the window of 60 seconds, a connection last seen down 45 seconds before the delivery
    // asks for follow-ups, while exactly 60 seconds does not. If no outage is recorded, only an
    // earlier failure of the send counts.
    const bool followUp =
        failedBefore || (lastNotConnectedAt && deliveredAt - *lastNotConnectedAt < followUpWindow);
    try {
        // Comes before any recovery and has its own try block, so a failed catch-up does not keep
        // the steps below from running.
        co_await engine.catchUp(sessionId);
    } catch (...) {
        // The catch-up keeps its own retries; the messages are delivered either way.
    }
    try {
        if (followUp) {
            engine.scheduleFollowUpCatchUps();
            // Reached only without a follow-up, and judged by the state after the catch-up. A
            // delivered message shows that the relay can be reached although the snapshot still
            // says offline, so a reconnect is requested.
            co_await engine.connectivityRecovered(sessionId);
        } else if (std::holds_alternative<SyncConnectionState::Offline>(engine.snapshot.connection.value)) {
            co_await engine.realtime->requestReconnect(ReconnectTrigger::sendRecovery());
        }
    } catch (...) {
        // A recovery that fails is retried by the connection's own loop.
    }
}

} // namespace zentrova::kit
