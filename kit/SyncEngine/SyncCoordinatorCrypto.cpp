// The per-session crypto cache and the engine's observable streams.

#include "kit/Mirror/HistoricalMirrorReader.hpp"
#include "kit/Prefs/PurgedSessions.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"

#include <algorithm>

namespace zentrova::kit {

namespace {

// Returns a copy of the first match, or nothing if no records were restored or none has this ID.
std::optional<Session> firstRecordWithID(const std::optional<PersistedSessionRecords>& restored,
                                         const std::string& sessionId) {
    if (!restored)
        return std::nullopt;
    auto found = std::find_if(restored->records.begin(), restored->records.end(),
                              [&](const Session& record) { return record.id == sessionId; });
    if (found == restored->records.end())
        return std::nullopt;
    return *found;
}

} // namespace

// Returns the cached crypto or builds and caches one. The sources are tried in order: the live
// record, the restored record, then a bare key. A session with both a live and a restored record
// thus uses the live one.
std::optional<SessionCrypto> SyncCoordinator::crypto(const std::string& sessionId) {
    assertOnStrand();
    if (auto cached = sessionCryptos.find(sessionId); cached != sessionCryptos.end())
        return cached->second;
    std::optional<Session> record;
    if (auto found = sessionRecords.find(sessionId); found != sessionRecords.end())
        record = found->second;
    else if (auto restored = firstRecordWithID(restoredRecords, sessionId)) {
        // A tombstoned session ends the lookup here, without falling back to a key in sessionKeys.
        if (PurgedSessions::isTombstoned(sessionId))
            return std::nullopt;
        record = std::move(restored);
    } else if (auto key = sessionKeys.find(sessionId); key != sessionKeys.end()) {
        // Carries just the ID and the key; other fields keep their defaults.
        Session keyOnly;
        keyOnly.id = sessionId;
        keyOnly.dataEncryptionKey = key->second;
        record = std::move(keyOnly);
    } else {
        return std::nullopt;
    }
    std::optional<SessionCrypto> built;
    try {
        built.emplace(accountKeys, *record, true);
    } catch (...) {
        // Nothing is cached on failure, so the next call tries again.
        return std::nullopt;
    }
    auto reading = built->readingMacHistory(record, accountKeys, HistoricalMirrorReader::factory());
    sessionCryptos.insert_or_assign(sessionId, reading);
    // Kept in step with the crypto just cached: a record without a key also removes the blob of an
    // earlier one.
    if (record->dataEncryptionKey)
        sessionKeyBlobs.insert_or_assign(sessionId, *record->dataEncryptionKey);
    else
        sessionKeyBlobs.erase(sessionId);
    return reading;
}

// Lets a holder of an earlier copy check it against the cache. It is false once the session has no
// cached crypto, is listed in unreadableKeys or has a different data key.
bool SyncCoordinator::stillUses(const SessionCrypto& given, const std::string& sessionId) {
    assertOnStrand();
    auto cached = sessionCryptos.find(sessionId);
    if (cached == sessionCryptos.end() || unreadableKeys.contains(sessionId))
        return false;
    return cached->second.dataEncryptionKey() == given.dataEncryptionKey();
}

// Returns the stream at once; registration follows on the strand, and the first snapshot with it.
SyncSnapshotStream SyncCoordinator::snapshots() {
    SyncSnapshotStream stream;
    auto continuation = stream.continuation();
    std::weak_ptr<SyncCoordinator> weak = weak_from_this();
    platform::Runtime::spawn(strand(), [weak, continuation]() -> platform::Async<void> {
        if (auto engine = weak.lock())
            engine->registerSnapshotContinuation(continuation);
        co_return;
    });
    return stream;
}

void SyncCoordinator::registerSnapshotContinuation(SyncSnapshotContinuation continuation) {
    assertOnStrand();
    const auto id = makeUUID();
    snapshotSinks.insert_or_assign(id, continuation);
    // Gives a new subscriber the present state without waiting for the next change.
    continuation.yield(currentSnapshot());
    std::weak_ptr<SyncCoordinator> weak = weak_from_this();
    // The handler carries its own executor, so the removal reaches the strand from wherever the
    // stream is ended.
    continuation.setTerminationHandler([weak, id, executor = strand()] {
        platform::Runtime::spawn(executor, [weak, id]() -> platform::Async<void> {
            if (auto engine = weak.lock())
                engine->removeSnapshotSink(id);
            co_return;
        });
    });
}

void SyncCoordinator::removeSnapshotSink(const domain::UUID& id) {
    assertOnStrand();
    snapshotSinks.erase(id);
}

TerminalStatusPushHub::Stream SyncCoordinator::terminalStatusPushes(const std::string& sessionId) {
    return terminalStatusHub->subscribe(sessionId);
}

} // namespace zentrova::kit
