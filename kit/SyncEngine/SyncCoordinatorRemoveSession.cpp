// Removing one session from the phone: every piece of per-session state the engine keeps is
// forgotten, the session's tasks are cancelled, and its persisted key, outbox and relay cursors go.

#include "kit/Sync/RelayCursorPersisting.hpp"
#include "kit/Sync/SyncDiskStoring.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "kit/SyncEngine/SyncTaskHandles.hpp"

namespace zentrova::kit {

using sync_tasks::removeAndCancel;

void SyncCoordinator::removeSession(const std::string& id) {
    assertOnStrand();
    awaitingSessions.drop(id);
    byIDRequestIDs.erase(id);
    byIDTasks.erase(id);
    liveAgentTexts.erase(id);
    sends.cancelRunTask(id);
    sessionRecords.erase(id);
    heldForUnknownComputer.erase(id);
    snapshot.detailRevisions.erase(id);
    sessionCryptos.erase(id);
    sessionKeyBlobs.erase(id);
    sessionMetadata.erase(id);
    agentStates.erase(id);
    openTimelines.erase(id);
    rawTimelines.erase(id);
    rawChatCache.erase(id);
    needsLatestJoin.erase(id);
    removeAndCancel(latestJoinTasks, id);
    unreadableKeys.erase(id);
    removeAndCancel(persistTasks, id);
    lastPersistAt.erase(id);
    windowCommits.erase(id);
    windowCommitAgain.erase(id);
    activities.erase(id);
    removeAndCancel(thinkingExpiryTasks, id);
    lastSequence.erase(id);
    oldestSequence.erase(id);
    sends.forgetSession(id);
    sessionKeys.erase(id);
    catchUps.forgetSession(id);
    liveEvents.forgetSession(id);
    olderExhausted.erase(id);
    firstUserTexts.erase(id);
    firstUserTextKnownMissing.erase(id);
    computerHistory.forgetSession(id);
    resetRelayGapState({id});
    relayAckHighWater.erase(id);
    relayAckTarget.erase(id);
    // Sequences committed under the removed session must not count towards a later acknowledgement:
    // the cache forgets their messages below.
    relayDurableServerSeqs.erase(id);
    trimPending.erase(id);
    const bool wasGone = goneOnServerSessionIDs.erase(id) > 0;
    const bool wasAuthored = phoneAuthoredSessionIDs.erase(id) > 0;
    if ((wasGone || wasAuthored) && phoneAuthoredBackfilled)
        writeSessionMarkers();
    handRetainedSetToDetailCache();
    if (relayCursorStore)
        relayCursorStore->deleteSession(id);
    disk->deleteSession(id);
    detailCacheGate->removeMessages(id);
    committedMessageIDs.erase(id);
    commitFailures.erase(id);
    removeAndCancel(commitRetryTasks, id);
    persistOutbox();
    disk->updateSessionKeys(sessionKeys, {id});
    rebuildApprovalsAndSessions();
    persistSessionRecordsSoon();
}

} // namespace zentrova::kit
