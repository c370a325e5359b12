// Measuring, clearing and wiping the engine's local data. A clear removes only what can be fetched
// again (the cached session list and records, the cached message detail, the decoded timelines and
// their cursors) and keeps every unsent message, the resent lists and the session keys. A wipe forgets
// everything local: outbox, keys, timelines, cursors and the store's whole folder. Each exists on a
// running engine and on the default store without one.

#include "domain/Migration/KeychainServices.hpp"
#include "kit/Auth/KeychainAccess.hpp"
#include "kit/Sync/KeychainSessionKeysStore.hpp"
#include "kit/Sync/RelayCursorPersisting.hpp"
#include "kit/Sync/SyncDiskStore.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "kit/SyncEngine/SyncTaskHandles.hpp"

namespace zentrova::kit {

using sync_tasks::cancelAll;
using sync_tasks::cancelOne;

namespace {

/// The store the engine opens by default: its default folder and the session keys' keychain item.
std::unique_ptr<SyncDiskStore> defaultStore(KeychainAccess keychain) {
    auto keys = std::make_shared<KeychainSessionKeysStore>(std::string(domain::KeychainServices::credentials),
                                                           KeychainSessionKeysStore::defaultAccount,
                                                           std::move(keychain));
    return std::make_unique<SyncDiskStore>(std::nullopt, std::move(keys), std::nullopt);
}

} // namespace

LocalSyncCacheUsage SyncCoordinator::localCacheUsage() {
    assertOnStrand();
    const auto messageBytes = detailCacheGate->messageCacheBytes();
    return {messageBytes, disk->cacheUsage()};
}

std::int64_t SyncCoordinator::clearLocalCache() {
    assertOnStrand();
    cancelOne(sessionRecordsPersistTask);
    listCheckpointNeeded = false;
    std::int64_t freed = disk->clearCache();
    freed += detailCacheGate->clearMessageCache();
    phoneAuthoredSessionIDs.clear();
    for (const auto& [sessionId, records] : sends.records())
        phoneAuthoredSessionIDs.insert(sessionId);
    if (phoneAuthoredBackfilled)
        writeSessionMarkers();
    committedMessageIDs.clear();
    sessionsCursor.reset();
    sessionsComplete = true;
    sessionsNextPageCursor.reset();
    openTimelines.clear();
    rawTimelines.clear();
    lastSequence.clear();
    oldestSequence.clear();
    catchUps.forgetTimes();
    computerHistory.clear();
    resetAllRelayGapState();
    relayDurableServerSeqs.clear();
    relayAckTarget.clear();
    olderExhausted.clear();
    computerHistory.save();
    return freed;
}

platform::Async<void> SyncCoordinator::wipeLocalData() {
    co_await isolated([this]() { return wipeLocalDataOnStrand(); });
}

platform::Async<void> SyncCoordinator::wipeLocalDataOnStrand() {
    assertOnStrand();
    // A commit whose blocking work runs now would land after the wipe: it would write the account's
    // messages back, mark them committed and schedule their acknowledgement. The wipe waits for the
    // commits in flight, and none starts meanwhile (what it would store is wiped anyway); the steps
    // below then run without a suspension.
    co_await awaitCommitsInFlightCounted(wipesWaiting);
    std::set<std::string> renamed;
    for (const auto& [machineId, name] : pendingMachineNames)
        renamed.insert(machineId);
    for (const auto& [machineId, generation] : machineNameGeneration)
        renamed.insert(machineId);
    for (const auto& machineId : renamed)
        ++machineNameGeneration[machineId];
    pendingMachineNames.clear();
    machineNameFailures.clear();
    machineNameGaveUp.clear();
    cancelOne(machineNameRetryTask);
    cancelOne(phoneAuthoredBackfillTask);
    phoneAuthoredSessionIDs.clear();
    goneOnServerSessionIDs.clear();
    phoneAuthoredBackfilled = false;
    sends.clear();
    sessionKeys.clear();
    sessionCryptos.clear();
    sessionKeyBlobs.clear();
    unreadableKeys.clear();
    openTimelines.clear();
    rawTimelines.clear();
    rawChatCache.clear();
    needsLatestJoin.clear();
    firstUserTexts.clear();
    firstUserTextKnownMissing.clear();
    cancelAll(persistTasks);
    cancelAll(commitRetryTasks);
    committedMessageIDs.clear();
    commitFailures.clear();
    lastPersistAt.clear();
    windowCommits.clear();
    windowCommitAgain.clear();
    sessionsCursor.reset();
    cancelOne(sessionRecordsPersistTask);
    listCheckpointNeeded = false;
    computerHistory.clear();
    resetAllRelayGapState();
    relayAckHighWater.clear();
    relayAckTarget.clear();
    relayDurableServerSeqs.clear();
    cancelOne(relayAckTask);
    relayAckUnsupported = false;
    if (relayCursorStore)
        relayCursorStore->wipe();
    disk->wipeAll();
}

LocalSyncCacheUsage SyncCoordinator::defaultLocalCacheUsage(KeychainAccess keychain) {
    return {0, defaultStore(std::move(keychain))->cacheUsage()};
}

std::int64_t SyncCoordinator::clearDefaultLocalCache(KeychainAccess keychain) {
    return defaultStore(std::move(keychain))->clearCache();
}

LocalSyncCacheUsage SyncCoordinator::defaultLocalCacheUsage() {
    return defaultLocalCacheUsage(KeychainAccess::system());
}

std::int64_t SyncCoordinator::clearDefaultLocalCache() {
    return clearDefaultLocalCache(KeychainAccess::system());
}

void SyncCoordinator::wipeDefaultLocalData() {
    wipeDefaultLocalData(KeychainAccess::system());
}

void SyncCoordinator::wipeDefaultLocalData(KeychainAccess keychain) {
    defaultStore(std::move(keychain))->wipeAll();
}

} // namespace zentrova::kit
