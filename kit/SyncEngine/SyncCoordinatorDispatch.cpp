// Realtime event dispatch: the one place a decoded event changes the engine's state, the two
// settings the host injects, and the replay of live messages that the holding area
// (SyncAwaitingSessions) kept for a session not known yet, once it is known.

#include "kit/Mirror/HistoricalMirrorReader.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"

#include <algorithm>

namespace zentrova::kit {

namespace {

/// The key-value documents the host app follows besides the terminal ones.
bool dispatchSelectsForHost(const std::string& key) {
    // Families are matched by prefix with the closing dot included, so "usage.today" passes and a
    // bare "usage" does not. The two comparisons with == take the whole key, so a longer key that
    // starts with the same words is left out.
    return key.starts_with("usage.") || key.starts_with("inbox.") || key.starts_with("terminal.open.") ||
           key == "zentrova.reply-read.v1" || key == "zentrova.convstate.v1" ||
           key.starts_with("zentrova.purge.");
}

// Metadata and agent state are carried over as the text that arrived, with their versions; nothing
// is decrypted here. The versions must travel with the texts, because handleSessionUpdate later
// decides by them whether an update is newer than the record.
Session dispatchSession(const RealtimeSessionSnapshot& snapshot) {
    Session session;
    session.id = snapshot.id;
    session.seq = snapshot.seq;
    session.createdAt = snapshot.createdAt;
    session.updatedAt = snapshot.updatedAt;
    session.active = snapshot.active;
    session.activeAt = snapshot.activeAt;
    session.metadata = snapshot.metadata;
    session.metadataVersion = snapshot.metadataVersion;
    session.agentState = snapshot.agentState;
    session.agentStateVersion = snapshot.agentStateVersion;
    session.dataEncryptionKey = snapshot.dataEncryptionKey;
    session.projectId = snapshot.projectId;
    return session;
}

// The snapshot's machineId becomes the record's id. handleMachineUpdate looks a record up by the
// event's machineId and writes it back under working.id, so the two must stay the same value.
Machine dispatchMachine(const RealtimeMachineSnapshot& snapshot) {
    Machine machine;
    machine.id = snapshot.machineId;
    machine.metadata = snapshot.metadata;
    machine.metadataVersion = snapshot.metadataVersion;
    machine.daemonState = snapshot.daemonState;
    machine.daemonStateVersion = snapshot.daemonStateVersion;
    machine.dataEncryptionKey = snapshot.dataEncryptionKey;
    machine.seq = snapshot.seq;
    machine.active = snapshot.active;
    machine.activeAt = snapshot.activeAt;
    machine.createdAt = snapshot.createdAt;
    machine.updatedAt = snapshot.updatedAt;
    return machine;
}

} // namespace

// The handler replaces the earlier one on the engine's isolation. An empty function turns
// forwarding off, since handle tests it before calling. It is called synchronously from handle, so
// a slow handler holds up the dispatch.
platform::Async<void>
SyncCoordinator::setUsageChangeHandler(std::function<void(const std::vector<RealtimeKVChange>&)> handler) {
    auto body = [this, handler]() -> platform::Async<void> {
        usageChangeHandler = handler;
        co_return;
    };
    // A coroutine lambda reads its captures through the closure object, not from its own frame.
    // Awaiting here keeps the local closure alive until the body has ended.
    co_await isolated(body);
}

// The gate must not be null: the body uses it at once, and replayAwaitingSession later asks it
// without a test.
platform::Async<void> SyncCoordinator::setDetailCacheGate(std::shared_ptr<DetailCacheGating> gate) {
    auto body = [this, gate]() -> platform::Async<void> {
        detailCacheGate = gate;
        // A new gate is told the current retained sessions right away, so it does not start out
        // empty until the next change.
        detailCacheGate->setRetainedSessionIDs(retainedSessionIDs());
        co_return;
    };
    co_await isolated(body);
}

// Tries the event against one kind after another, and the first match handles it. Only the session
// update awaits anything here; the other branches run through without a suspension, so no other
// work on the strand sees their changes half made.
platform::Async<void> SyncCoordinator::handle(RealtimeEvent event) {
    assertOnStrand();
    if (const auto* message = event.as<RealtimeEvent::NewMessage>()) {
        handleNewMessage(message->sessionId, message->message);
    } else if (const auto* created = event.as<RealtimeEvent::NewSession>()) {
        const RealtimeSessionSnapshot& incoming = created->snapshot;
        auto stored = sessionRecords.find(incoming.id);
        // A session counts as known only if its key is loaded, the data key is the same and no
        // counter of the snapshot is ahead. With seq 12 on both sides but metadata version 4
        // against a stored 3, the snapshot is applied; an exact repeat is skipped.
        const bool known = stored != sessionRecords.end() && sessionCryptos.contains(incoming.id) &&
                           stored->second.dataEncryptionKey == incoming.dataEncryptionKey &&
                           stored->second.seq >= incoming.seq &&
                           stored->second.updatedAt >= incoming.updatedAt &&
                           stored->second.metadataVersion >= incoming.metadataVersion &&
                           stored->second.agentStateVersion >= incoming.agentStateVersion;
        if (!known)
            applySessions({dispatchSession(incoming)}, std::nullopt);
    } else if (const auto* update = event.as<RealtimeEvent::UpdateSession>()) {
        co_await handleSessionUpdate(*update);
    } else if (const auto* deleted = event.as<RealtimeEvent::DeleteSession>()) {
        const std::string id = deleted->sessionId;
        // Messages held for this id go too; otherwise a session that came back under the same id
        // could have them replayed.
        awaitingSessions.drop(id);
        byIDRequestIDs.erase(id);
        // The fetch in flight is let go, not cancelled: other callers may wait on its batch.
        byIDTasks.erase(id);
        removeAbsentSession(id);
        publish();
    } else if (const auto* machine = event.as<RealtimeEvent::NewMachine>()) {
        applyMachines({dispatchMachine(machine->snapshot)}, false);
    } else if (const auto* machineUpdate = event.as<RealtimeEvent::UpdateMachine>()) {
        handleMachineUpdate(*machineUpdate);
    } else if (const auto* machineGone = event.as<RealtimeEvent::DeleteMachine>()) {
        const std::string id = machineGone->machineId;
        // The maps are emptied before the two rebuilds, so that both work on state that no longer
        // has the computer.
        machineRecords.erase(id);
        machineCryptos.erase(id);
        machineMetadata.erase(id);
        machineZent.erase(id);
        machineLocalPreviews.erase(id);
        rebuildMachines();
        // The sessions of a computer the account no longer has leave the list with it.
        rebuildApprovalsAndSessions();
    } else if (const auto* batch = event.as<RealtimeEvent::KVBatchUpdate>()) {
        // The terminal store gets the whole batch, not the selection made below. A
        // "terminal.open." key therefore reaches both the store and the host's handler.
        terminalStatusHub->notify(terminalKV->apply(batch->changes));
        std::vector<RealtimeKVChange> selected;
        for (const auto& change : batch->changes)
            if (dispatchSelectsForHost(change.key))
                selected.push_back(change);
        // The host is not called for a batch without a key it follows; otherwise it gets the
        // selected changes in the order of the batch.
        if (!selected.empty() && usageChangeHandler)
            usageChangeHandler(selected);
    } else if (const auto* activity = event.as<RealtimeEvent::Activity>()) {
        // One session's activity: only its summary and approvals change, unless something else
        // changed since the last rebuild without one.
        const bool touchedOnly = summariesMatchInputs();
        // The check above is taken before this write, so that it asks about other changes and not
        // about this one. The entry also keeps the local arrival time, apart from the activeAt
        // that the event reports.
        activities.insert_or_assign(activity->sessionId, SessionActivity{activity->active, activity->activeAt,
                                                                         activity->thinking, clock.now()});
        // A thinking state gets an expiry, so its end does not depend on another event arriving.
        // An event with thinking false has already replaced the entry and needs none.
        if (activity->thinking)
            scheduleThinkingExpiry(activity->sessionId);
        if (touchedOnly) {
            touchedSummaries.insert(activity->sessionId);
            rebuildTouchedSummaries();
        } else {
            rebuildApprovalsAndSessions();
        }
    } else if (const auto* machineActivity = event.as<RealtimeEvent::MachineActivity>()) {
        applyMachineActivity(machineActivity->machineId, machineActivity->active, machineActivity->activeAt);
    } else if (const auto* unknown = event.as<RealtimeEvent::Unknown>()) {
        handleUnknownEvent(unknown->raw->raw());
    }
    co_return;
}

// Works out the next metadata and agent state beside the stored ones, then writes the record once.
// A session without a record or key is fetched instead, as the update alone cannot be read. The
// update is a reference used across suspensions; handle keeps the event in its own frame while it
// awaits.
platform::Async<void> SyncCoordinator::handleSessionUpdate(const RealtimeEvent::UpdateSession& update) {
    assertOnStrand();
    const std::string id = update.id;
    auto record = sessionRecords.find(id);
    std::optional<SessionCrypto> crypto = record == sessionRecords.end() ? std::nullopt : this->crypto(id);
    const std::vector<std::string> fetchIDs{id};
    if (record == sessionRecords.end() || !crypto) {
        co_await fetchSessionsByID(fetchIDs);
        co_return;
    }
    // This must be a copy. The record is overwritten further down, and the test for changed
    // metadata after that write still needs the old text; a reference would then compare the new
    // text with itself.
    const Session stored = record->second;
    bool refetch = false;

    std::optional<std::string> metadata = stored.metadata;
    std::int64_t metadataVersion = stored.metadataVersion;
    if (update.metadata) {
        const RealtimeEncryptedValue& value = *update.metadata;
        const bool stale = value.version < stored.metadataVersion;
        // With version 5 stored, an update at 4 is dropped, and so is one at 5 if decoded metadata
        // is present. At 5 without decoded metadata it is read again, and 6 is always read.
        const bool held = value.version == stored.metadataVersion && sessionMetadata.contains(id);
        if (!stale && !held) {
            // A newer version without a value means the metadata was removed: the decoded copy and
            // the text go, but the version still advances, so that an older update cannot bring
            // them back.
            if (!value.value) {
                sessionMetadata.erase(id);
                metadata.reset();
                metadataVersion = value.version;
            } else {
                std::optional<SessionMetadata> decoded;
                try {
                    decoded = crypto->decryptMetadata(value.value);
                } catch (...) {
                    decoded.reset();
                }
                if (decoded) {
                    sessionMetadata.insert_or_assign(id, std::move(*decoded));
                    metadata = value.value;
                    metadataVersion = value.version;
                } else {
                    // Unreadable metadata leaves the old text, version and decoded copy in place.
                    // If 6 fails over a stored 5, the record stays at 5, and the copy fetched
                    // below still counts as newer.
                    refetch = true;
                }
            }
        }
    }

    std::optional<std::string> agentState = stored.agentState;
    std::int64_t agentStateVersion = stored.agentStateVersion;
    if (update.agentState) {
        const RealtimeEncryptedValue& value = *update.agentState;
        // An equal version is decoded only to fill a gap: there is stored text but no decoded
        // state. Without stored text there is nothing to recover, so the same version is ignored.
        const bool decode =
            value.version > stored.agentStateVersion ||
            (value.version == stored.agentStateVersion && stored.agentState && !agentStates.contains(id));
        if (decode) {
            agentState = value.value;
            agentStateVersion = value.version;
            if (!value.value) {
                agentStates.erase(id);
            } else {
                std::optional<AgentState> decoded;
                try {
                    // An empty result and a thrown error end the same way, with decoded unset, and
                    // both lead to the fetch below.
                    if (auto bytes = crypto->decryptAgentState(value.value))
                        decoded = AgentState::decodeText(platform::textOf(*bytes));
                } catch (...) {
                    decoded.reset();
                }
                if (decoded) {
                    agentStates.insert_or_assign(id, std::move(*decoded));
                } else {
                    // The new text and version stand all the same; the server's copy is read again.
                    agentStates.erase(id);
                    refetch = true;
                }
            }
        }
    }

    // A stale update leaves all four values as they were, and so costs no write, no persisting and
    // no rebuild.
    const bool unchanged = metadata == stored.metadata && metadataVersion == stored.metadataVersion &&
                           agentState == stored.agentState && agentStateVersion == stored.agentStateVersion;
    if (!unchanged) {
        Session next = stored;
        next.metadata = metadata;
        next.metadataVersion = metadataVersion;
        next.agentState = agentState;
        next.agentStateVersion = agentStateVersion;
        // The time never moves back: with 2000 stored, an envelope from 1500 leaves 2000.
        next.updatedAt = std::max(stored.updatedAt, update.envelope.createdAt);
        sessionRecords[id] = next;
        // The session's crypto depends on whether its metadata names a mirror, so it is derived
        // again when the text changes. The decoded map was updated above, so the lookup sees the
        // new metadata, or none if it was removed.
        if (metadata != stored.metadata) {
            auto decoded = sessionMetadata.find(id);
            const bool mirrored =
                decoded != sessionMetadata.end() && decoded->second.zentrovaMirror.has_value();
            sessionCryptos.insert_or_assign(
                id, crypto->readingMacHistory(mirrored ? std::optional<Session>(next) : std::nullopt,
                                              accountKeys, HistoricalMirrorReader::factory()));
        }
        persistSessionRecordsSoon();
        rebuildApprovalsAndSessions();
    }
    // The fetch comes last, since it suspends: by then the record, the decoded values and the
    // crypto already agree with each other.
    if (refetch)
        co_await fetchSessionsByID(fetchIDs);
}

// Changes a copy of the record and stores it once at the end. An update for an unknown computer is
// ignored, not fetched. The state and the metadata each advance only on a strictly higher version,
// so a repeat does nothing.
void SyncCoordinator::handleMachineUpdate(const RealtimeEvent::UpdateMachine& update) {
    assertOnStrand();
    auto record = machineRecords.find(update.machineId);
    if (record == machineRecords.end())
        return;
    Machine working = record->second;
    if (update.daemonState && update.daemonState->version > working.daemonStateVersion) {
        working.daemonState = update.daemonState->value;
        working.daemonStateVersion = update.daemonState->version;
        applyDaemonPresentation(working);
    }
    if (update.metadata && update.metadata->version > working.metadataVersion) {
        working.metadata = update.metadata->value;
        working.metadataVersion = update.metadata->version;
        // The record takes the new text and version in any case. If no metadata can be had from
        // it, the earlier decoded entry stays in use.
        if (auto metadata = machineMetadataValue(working))
            machineMetadata.insert_or_assign(working.id, std::move(*metadata));
    }
    // The two fields count only as a pair; an update with just one of them leaves presence alone.
    if (update.active && update.activeAt) {
        working.active = *update.active;
        working.activeAt = *update.activeAt;
        if (*update.active) {
            // The stamp is the phone's own time, not the event's activeAt, because
            // evaluateMachineFreshness measures silence against the local clock. A computer whose
            // clock is off is thus not taken for silent.
            machineHeartbeatLocal[working.id] =
                machineClockOverride
                    ? *machineClockOverride
                    : std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch())
                          .count();
            machineOfflineEventAt.erase(working.id);
        } else {
            machineOfflineEventAt[working.id] = *update.activeAt;
        }
    }
    machineRecords[working.id] = working;
    rebuildMachines();
}

// Handles a new message that came through as an unknown event. Its content is not read; an open
// timeline catches up instead. Any other shape of event is ignored.
void SyncCoordinator::handleUnknownEvent(const platform::Json& raw) {
    assertOnStrand();
    if (!raw.is_object())
        return;
    auto body = raw.find("body");
    if (body == raw.end() || !body->is_object())
        return;
    auto kind = body->find("t");
    if (kind == body->end() || !kind->is_string() || kind->get<std::string>() != "new-message")
        return;
    // With a string "sid" only that session is a candidate; without one, each open timeline is, as
    // the message may belong to any of them. Ids are collected first, so no catch-up is scheduled
    // while openTimelines is being walked.
    std::vector<std::string> candidates;
    if (auto sid = body->find("sid"); sid != body->end() && sid->is_string()) {
        candidates.push_back(sid->get<std::string>());
    } else {
        for (const auto& [id, rows] : openTimelines)
            candidates.push_back(id);
    }
    for (const auto& id : candidates)
        if (openTimelines.contains(id))
            scheduleCatchUp(id);
}

void SyncCoordinator::handleNewMessage(const std::string& sessionId, const SessionMessage& message) {
    assertOnStrand();
    if (sessionId.empty())
        return;
    // A message is applied only when both the key and the record are there. With either missing it
    // is held, to be replayed by replayAwaitingSession.
    if (auto crypto = this->crypto(sessionId); crypto && sessionRecords.contains(sessionId)) {
        liveEvents.messageArrived(sessionId, clock.now());
        // The dispatch of one message changes this session alone.
        applyLiveMessage(sessionId, message, *crypto, SummaryRebuild::touched);
        return;
    }
    // A session marked as purged never collects held messages.
    if (PurgedSessions::isTombstoned(sessionId))
        return;
    holdUntilSessionArrives(sessionId, message);
}

void SyncCoordinator::holdUntilSessionArrives(const std::string& sessionId, const SessionMessage& message) {
    assertOnStrand();
    awaitingSessions.hold(sessionId, message);
}

// Returns before taking anything while the key or the record is still missing, so the messages
// stay held for a later call.
void SyncCoordinator::replayAwaitingSession(const std::string& sessionId) {
    assertOnStrand();
    auto crypto = sessionCryptos.find(sessionId);
    if (!awaitingSessions.holds(sessionId) || crypto == sessionCryptos.end() ||
        !sessionRecords.contains(sessionId))
        return;
    const std::vector<SessionMessage> messages = awaitingSessions.take(sessionId);
    // The key is copied out of the map, so the loop does not depend on an iterator that a change
    // to sessionCryptos could invalidate.
    const SessionCrypto current = crypto->second;
    for (const auto& message : messages)
        applyLiveMessage(sessionId, message, current);
    // Held messages need not be all that was missed, so an open timeline also catches up, if the
    // cache gate allows the fetch.
    if (openTimelines.contains(sessionId) && detailCacheGate->shouldFetch(sessionId))
        scheduleCatchUp(sessionId);
}

// ---- The holding area's port ----

std::weak_ptr<void> SyncCoordinator::AwaitingSessionsPort::owner() {
    // The port reaches the engine by plain access, so its user needs this weak pointer to tell
    // whether the engine still lives. It is empty unless a shared_ptr owns the engine.
    return engine.weak_from_this();
}

platform::Async<void> SyncCoordinator::AwaitingSessionsPort::fetchSessionsByID(std::vector<std::string> ids) {
    co_await engine.fetchSessionsByID(std::move(ids));
}

} // namespace zentrova::kit
