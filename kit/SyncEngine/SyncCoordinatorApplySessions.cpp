// The one door through which relay session records enter the engine: each record is judged against
// the stored one, its key opened, its metadata and agent state decrypted, and a session that cannot be
// read is kept with the reason. Afterwards waiting outboxes flush, held messages replay, the summaries
// are rebuilt and the list and records are saved.

#include "kit/Mirror/HistoricalMirrorReader.hpp"
#include "kit/Prefs/PurgedSessions.hpp"
#include "kit/Sync/SessionListRules.hpp"
#include "kit/Sync/SyncDiskStoring.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "kit/SyncEngine/SyncCoordinatorRestoredOpenings.hpp"

namespace zentrova::kit {

namespace {

/// Two cryptos hold the same data key when both have none or the bytes are equal.
bool sameDataKey(const SessionCrypto& a, const SessionCrypto& b) {
    return a.dataEncryptionKey() == b.dataEncryptionKey();
}

/// A live activity that says active loses to an inactive record once it is this old.
constexpr std::chrono::milliseconds staleActivityAge{3000};

} // namespace

void SyncCoordinator::applySessions(const std::vector<Session>& sessions,
                                    const std::optional<std::string>& verifiedRepair) {
    assertOnStrand();
    const SessionIDSet tombstones = PurgedSessions::tombstones();
    std::set<std::string> knownMachines;
    for (const auto& [id, machine] : machineRecords)
        knownMachines.insert(id);
    std::set<std::string> changedKeys;
    std::set<std::string> applied;
    bool keyChange = false;

    for (const Session& s : sessions) {
        const std::string& id = s.id;
        auto prevIt = sessionRecords.find(id);
        const std::optional<Session> prev =
            prevIt == sessionRecords.end() ? std::nullopt : std::optional<Session>(prevIt->second);
        auto arrival = SessionListRules::arrival(s, prev ? &*prev : nullptr, tombstones.contains(id),
                                                 verifiedRepair && *verifiedRepair == id);
        if (arrival.kind == SessionListRules::Arrival::Kind::skip)
            continue;
        const bool keyChanged = arrival.keyChanged;
        Session m =
            arrival.kind == SessionListRules::Arrival::Kind::merge ? mergeSession(s, *prev, false, true) : s;

        // Opening the key: a cached crypto built from the same key text is reused.
        std::optional<SessionCrypto> cached;
        if (auto it = sessionCryptos.find(id); it != sessionCryptos.end())
            cached = it->second;
        auto blobIt = sessionKeyBlobs.find(id);
        const std::optional<std::string> blob =
            blobIt == sessionKeyBlobs.end() ? std::nullopt : std::optional<std::string>(blobIt->second);
        std::optional<SessionCrypto> inUse;
        if (blob == m.dataEncryptionKey && cached)
            inUse = cached;
        // A saved record opened during construction: the same key text opens to the same crypto.
        std::optional<RestoredRecordOpening> opened;
        if (!inUse && restoredOpenings)
            opened = restoredOpenings->take(id, m.dataEncryptionKey);
        if (opened)
            inUse = opened->crypto;
        if (!inUse) {
            try {
                inUse.emplace(accountKeys, m, true);
            } catch (...) {
                const auto reason = unreadableReason(std::current_exception());
                invalidateDecodedSession(id);
                sessionRecords[id] = m;
                sessionCryptos.erase(id);
                sessionKeyBlobs.erase(id);
                sessionMetadata.erase(id);
                agentStates.erase(id);
                unreadableKeys[id] = reason;
                if (reason == SessionUnreadableReason::destroyed) {
                    awaitingSessions.drop(id);
                }
                if (!isPersistableSessionKey(m.dataEncryptionKey)) {
                    const bool had = sessionKeys.erase(id) > 0;
                    if (had || !prev || keyChanged)
                        changedKeys.insert(id);
                }
                if (keyChanged || (!prev && reason == SessionUnreadableReason::destroyed))
                    keyChange = true;
                continue;
            }
        }
        // Without a cached crypto there is nothing decoded to keep, so the key counts as new.
        const bool sameKeyBytes = cached && sameDataKey(*cached, *inUse);

        // Key change bookkeeping.
        if (prev && keyChanged && sameKeyBytes) {
            keyChange = true;
            m = mergeSession(m, *prev, false, true);
        } else {
            if (prev && keyChanged)
                keyChange = true;
            if (!prev) {
                auto stored = sessionKeys.find(id);
                if (stored != sessionKeys.end() &&
                    (!m.dataEncryptionKey || stored->second != *m.dataEncryptionKey))
                    keyChange = true;
            }
            if (cached && !sameKeyBytes) {
                invalidateDecodedSession(id);
                sessionCryptos.erase(id);
                sessionKeyBlobs.erase(id);
                sessionMetadata.erase(id);
                agentStates.erase(id);
            }
        }

        // Metadata: a document that does not open keeps the one decoded before.
        std::optional<SessionMetadata> metadata;
        if (m.metadata) {
            if (opened && opened->metadataText == m.metadata) {
                metadata = std::move(opened->metadata);
            } else {
                try {
                    metadata = inUse->decryptMetadata(m.metadata);
                } catch (...) {
                    metadata.reset();
                }
            }
            if (!metadata) {
                auto stored = sessionMetadata.find(id);
                if (prev && stored != sessionMetadata.end() &&
                    (sameKeyBytes || prev->dataEncryptionKey == m.dataEncryptionKey))
                    m = mergeSession(m, *prev, true, sameKeyBytes);
                if (stored != sessionMetadata.end())
                    metadata = stored->second;
            }
        }
        // A session made on a computer this engine has not seen yet waits for the next machines.
        if (isUnknownComputer(metadata, knownMachines)) {
            heldForUnknownComputer.insert_or_assign(id, s);
            continue;
        }
        heldForUnknownComputer.erase(id);

        // Storing.
        const std::optional<Session> mirrorRecord =
            metadata && metadata->zentrovaMirror ? std::optional<Session>(m) : std::nullopt;
        sessionCryptos.insert_or_assign(
            id, inUse->readingMacHistory(mirrorRecord, accountKeys, HistoricalMirrorReader::factory()));
        if (m.dataEncryptionKey)
            sessionKeyBlobs[id] = *m.dataEncryptionKey;
        else
            sessionKeyBlobs.erase(id);
        unreadableKeys.erase(id);
        sessionRecords[id] = m;
        if (metadata)
            sessionMetadata.insert_or_assign(id, *metadata);
        else
            sessionMetadata.erase(id);
        applied.insert(id);

        // A record that is ahead of the open timeline catches it up.
        auto last = lastSequence.find(id);
        const bool news = last != lastSequence.end() ? last->second < m.seq : m.seq > 0;
        if (news && openTimelines.contains(id) && detailCacheGate->shouldFetch(id)) {
            std::weak_ptr<SyncCoordinator> weak = weak_from_this();
            spawn([weak, id]() -> platform::Async<void> {
                std::shared_ptr<SyncCoordinator> self = weak.lock();
                if (!self)
                    co_return;
                co_await self->catchUp(id);
            });
        }

        // The persisted key text: wrapped keys only.
        if (m.dataEncryptionKey && isPersistableSessionKey(m.dataEncryptionKey)) {
            auto stored = sessionKeys.find(id);
            if (stored == sessionKeys.end() || stored->second != *m.dataEncryptionKey) {
                sessionKeys[id] = *m.dataEncryptionKey;
                changedKeys.insert(id);
            }
        } else {
            const bool removed = sessionKeys.erase(id) > 0;
            if (removed || keyChanged || (!prev && m.dataEncryptionKey))
                changedKeys.insert(id);
        }

        // Agent state: a document that does not open or decode is dropped.
        agentStates.erase(id);
        if (m.agentState && opened && opened->agentStateText == m.agentState) {
            if (opened->agentState)
                agentStates.insert_or_assign(id, std::move(*opened->agentState));
        } else if (m.agentState) {
            try {
                if (auto bytes = inUse->decryptAgentState(m.agentState))
                    agentStates.insert_or_assign(id, AgentState::decodeText(platform::textOf(*bytes)));
            } catch (...) {
                agentStates.erase(id);
            }
        }
    }

    disk->updateSessionKeys(sessionKeys, changedKeys);
    for (const auto& id : sends.sessionsAwaitingKey())
        if (sessionCryptos.contains(id) || unreadableKeys.contains(id)) {
            sends.stopAwaitingKey(id);
            flush(id);
        }
    const auto now = clock.now();
    for (const auto& id : applied) {
        if (!sessionRecords.contains(id))
            continue;
        replayAwaitingSession(id);
        auto record = sessionRecords.find(id);
        auto activity = activities.find(id);
        if (record != sessionRecords.end() && activity != activities.end() && activity->second.active &&
            !record->second.active && now - activity->second.receivedAt >= staleActivityAge)
            activities.erase(activity);
    }
    rebuildApprovalsAndSessions();
    listCheckpointNeeded = false;
    saveListCacheSoon();
    if (keyChange) {
        if (sessionRecordsPersistTask) {
            sessionRecordsPersistTask->cancel();
            sessionRecordsPersistTask.reset();
        }
        persistSessionRecordsNow(true);
    } else {
        persistSessionRecordsSoon();
    }
}

void SyncCoordinator::reapplySessionsOfUnknownComputers() {
    assertOnStrand();
    if (heldForUnknownComputer.empty())
        return;
    std::vector<Session> records;
    records.reserve(heldForUnknownComputer.size());
    for (auto& [id, record] : heldForUnknownComputer)
        records.push_back(std::move(record));
    heldForUnknownComputer.clear();
    // Those whose computer is still unknown are held again.
    applySessions(records, std::nullopt);
}

void SyncCoordinator::invalidateDecodedSession(const std::string& sessionId) {
    assertOnStrand();
    if (sessionCryptos.contains(sessionId) || openTimelines.contains(sessionId))
        snapshot.detailRevisions[sessionId] = makeUUID();
    if (auto task = latestJoinTasks.find(sessionId); task != latestJoinTasks.end()) {
        task->second.cancel();
        latestJoinTasks.erase(task);
    }
    needsLatestJoin.erase(sessionId);
    rawTimelines.erase(sessionId);
    openTimelines.erase(sessionId);
    rawChatCache.erase(sessionId);
    lastSequence.erase(sessionId);
    oldestSequence.erase(sessionId);
    olderExhausted.erase(sessionId);
    firstUserTexts.erase(sessionId);
    firstUserTextKnownMissing.erase(sessionId);
    liveAgentTexts.erase(sessionId);
    computerHistory.forgetDecoded(sessionId);
    resetRelayGapState({sessionId});
}

} // namespace zentrova::kit
