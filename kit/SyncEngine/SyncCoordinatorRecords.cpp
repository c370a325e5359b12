// The session list pass of a refresh, the one-time restore of the saved list at start, and the saves
// of records, cursors, pending session keys and the list cache.

#include "kit/Prefs/PurgedSessions.hpp"
#include "kit/Sync/SessionListRules.hpp"
#include "kit/Sync/SyncDiskStoring.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"

namespace zentrova::kit {

platform::Async<void> SyncCoordinator::syncSessionList() {
    assertOnStrand();
    const auto interval = syncSignposter().beginInterval("syncSessionList");
    try {
        if (!sessionsCursor)
            co_await firstInstallSync();
        else
            co_await deltaSync();
    } catch (...) {
        syncSignposter().endInterval(interval);
        throw;
    }
    snapshot.sessionsHasMore = !sessionsComplete;
    syncSignposter().endInterval(interval);
}

void SyncCoordinator::restoreSessionRecordsFromDisk() {
    assertOnStrand();
    if (!restoredRecords)
        return;
    PersistedSessionRecords saved = std::move(*restoredRecords);
    restoredRecords.reset();
    // A sync since construction holds a newer list than the saved one.
    if (sessionsCursor) {
        restoredOpenings.reset();
        return;
    }
    auto state = SessionListRules::restoredState(saved);
    sessionsCursor = state.cursor;
    sessionsNextPageCursor = state.nextPageCursor;
    sessionsComplete = state.complete;
    snapshot.sessionsHasMore = !sessionsComplete;
    applySessions(saved.records, std::nullopt);
    // What was not taken (records skipped or held, later copies) has been opened where it applied.
    restoredOpenings.reset();
}

void SyncCoordinator::persistSessionRecordsSoon() {
    assertOnStrand();
    if (sessionRecordsPersistTask)
        sessionRecordsPersistTask->cancel();
    std::weak_ptr<SyncCoordinator> weak = weak_from_this();
    platform::Sleeper& wait = sleeper;
    sessionRecordsPersistTask = spawn([weak, &wait]() -> platform::Async<void> {
        try {
            co_await wait.sleep(sessionRecordsSaveDelay);
        } catch (...) {
            co_return;
        }
        std::shared_ptr<SyncCoordinator> self = weak.lock();
        if (!self)
            co_return;
        self->persistSessionRecordsNow(false);
    });
}

void SyncCoordinator::saveListCacheSoon() {
    assertOnStrand();
    // A list of thousands of sessions takes tens of milliseconds to seal and write; applying the pages
    // of a first install one after another writes it once a second rather than once a page.
    if (listCacheSaveTask)
        return;
    std::weak_ptr<SyncCoordinator> weak = weak_from_this();
    platform::Sleeper& wait = sleeper;
    listCacheSaveTask = spawn([weak, &wait]() -> platform::Async<void> {
        try {
            co_await wait.sleep(listCacheSaveDelay);
        } catch (...) {
            co_return;
        }
        std::shared_ptr<SyncCoordinator> self = weak.lock();
        if (!self)
            co_return;
        self->listCacheSaveTask.reset();
        self->disk->saveListCache(PersistedListCache{self->snapshot.sessions, self->snapshot.machines});
    });
}

void SyncCoordinator::saveListCacheNow() {
    assertOnStrand();
    if (!listCacheSaveTask)
        return;
    listCacheSaveTask->cancel();
    listCacheSaveTask.reset();
    disk->saveListCache(PersistedListCache{snapshot.sessions, snapshot.machines});
}

void SyncCoordinator::persistSessionRecordsNow(bool keyChange) {
    assertOnStrand();
    sessionRecordsPersistTask.reset();
    if (listCheckpointNeeded) {
        listCheckpointNeeded = false;
        if (listCacheSaveTask) {
            listCacheSaveTask->cancel();
            listCacheSaveTask.reset();
        }
        disk->saveListCache(PersistedListCache{snapshot.sessions, snapshot.machines});
    }
    disk->updateSessionKeys(sessionKeys, {});
    // Before the first list sync only the cache and the keys are worth writing.
    if (!sessionsCursor && !keyChange)
        return;
    const PersistedSessionRecords* unapplied = restoredRecords ? &*restoredRecords : nullptr;
    PersistedSessionRecords saved;
    saved.records = SessionListRules::recordsToSave(sessionRecords, unapplied, PurgedSessions::tombstones());
    saved.cursor = sessionsCursor ? sessionsCursor : (unapplied ? unapplied->cursor : std::nullopt);
    const bool unappliedRecords = unapplied && !unapplied->records.empty();
    saved.complete = unappliedRecords ? unapplied->complete : sessionsComplete;
    saved.nextPageCursor =
        unappliedRecords && unapplied->nextPageCursor ? unapplied->nextPageCursor : sessionsNextPageCursor;
    disk->saveSessionRecords(saved);
}

} // namespace zentrova::kit
