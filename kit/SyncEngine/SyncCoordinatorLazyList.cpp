// The lazy session list: a first install fills 30 conversations, a delta sync asks for what changed
// since the cursor, load-more pages older sessions in on demand, and sessions met by id are fetched in
// batches with one fetch per id in flight. A session the relay no longer has is removed unless the
// phone holds user data for it; the session markers remember which sessions the phone wrote into and
// which it keeps although the relay dropped them.

#include "kit/Prefs/PurgedSessions.hpp"
#include "kit/Sync/ConversationFold.hpp"
#include "kit/Sync/SessionListRules.hpp"
#include "kit/Sync/SyncDiskStoring.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "kit/Wire/SessionPageQuery.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/runtime/SharedTask.hpp"

#include <algorithm>

namespace zentrova::kit {

namespace {

// Brings the relay's sessions into the local list through applySessions and decides what becomes
// of those the relay lacks. Two positions are kept apart: sessionsCursor for changes and
// sessionsNextPageCursor for older pages. Fetches by id register each id under a request, and only
// the request still registered may act on the answer. An absent session is removed, or marked gone
// if it may hold user data; the gone marks become the detail cache's retained set once the
// backfill has finished.
SessionPageQuery listPageQuery(std::optional<std::string> cursor) {
    SessionPageQuery query;
    query.cursor = std::move(cursor);
    query.order = SessionOrder::activity;
    query.limit = SessionListRules::pageSize;
    return query;
}

std::vector<std::string> idsOfPage(const std::vector<Session>& sessions) {
    std::vector<std::string> ids;
    ids.reserve(sessions.size());
    for (const auto& session : sessions)
        ids.push_back(session.id);
    return ids;
}

/// False once the calling task has been cancelled.
platform::Async<bool> stillRunning() {
    // Turns cancellation into a return value, so callers that must clear a flag or release
    // registrations can do so on their ordinary return path.
    try {
        co_await platform::throwIfCancelled();
    } catch (const platform::CancellationError&) {
        co_return false;
    }
    co_return true;
}

} // namespace

std::size_t SyncCoordinator::distinctConversationCount(const std::vector<std::string>& ids) {
    assertOnStrand();
    // The continuation link comes from sessionMetadata, so a page must go through applySessions
    // before its ids are counted. An id without metadata is counted as having no link.
    return ConversationFold::distinctCount(ids, [this](const std::string& id) -> std::optional<std::string> {
        auto it = sessionMetadata.find(id);
        if (it == sessionMetadata.end())
            return std::nullopt;
        return it->second.continuesSessionId;
    });
}

platform::Async<void> SyncCoordinator::firstInstallSync() {
    assertOnStrand();
    // Starts now and runs beside the page requests. It captures a copy of `api` and not `this`, so
    // it does not depend on the coordinator's lifetime.
    auto active = platform::SharedTask<std::vector<Session>>::start(
        strand(), [client = api]() -> platform::Async<std::vector<Session>> {
            co_return co_await client.activeSessions(SessionListRules::pageSize);
        });
    std::optional<std::int64_t> firstCandidate;
    std::optional<std::string> lastNext;
    try {
        SessionPageQuery newest = listPageQuery(std::nullopt);
        auto first = co_await api.sessionsPage(std::move(newest));
        // Taken from the first page, before the older ones are read, so that changes made during
        // the remaining requests still lie ahead of the cursor. It stays local until the install
        // succeeds.
        firstCandidate = SessionListRules::candidateCursor(first.page.sessions, first.serverDate);
        applySessions(first.page.sessions, std::nullopt);
        auto collected = idsOfPage(first.page.sessions);
        lastNext = first.page.nextCursor;
        int further = 0;
        // The goal is counted in conversations, not sessions, so pages full of continuations may
        // call for more pages. The page limit ends the loop even if the goal is not reached.
        while (lastNext && distinctConversationCount(collected) < SessionListRules::conversationTarget &&
               further < SessionListRules::furtherPagesPerStep) {
            co_await platform::throwIfCancelled();
            SessionPageQuery olderQuery = listPageQuery(lastNext);
            auto older = co_await api.sessionsPage(std::move(olderQuery));
            ++further;
            applySessions(older.page.sessions, std::nullopt);
            auto ids = idsOfPage(older.page.sessions);
            collected.insert(collected.end(), ids.begin(), ids.end());
            lastNext = older.page.nextCursor;
        }
    } catch (...) {
        // Without this the active-sessions request would run on with nobody waiting for it. Pages
        // already applied stay, but the cursors below are not set.
        active.cancel();
        throw;
    }
    std::vector<Session> activeSessions;
    try {
        activeSessions = co_await active.result();
    } catch (const platform::CancellationError&) {
        // Cancellation must pass through; the catch-all below would otherwise swallow it and let a
        // cancelled install finish as a complete one.
        throw;
    } catch (...) {
        // The active sessions only add to the list; without them the pages stand on their own.
    }
    if (!activeSessions.empty())
        applySessions(activeSessions, std::nullopt);
    // The three values are set together with no suspension in between, so other work on the strand
    // does not see a new cursor beside an old page position.
    sessionsCursor = firstCandidate;
    sessionsNextPageCursor = lastNext;
    sessionsComplete = !lastNext.has_value();
    persistSessionRecordsSoon();
}

platform::Async<void> SyncCoordinator::deltaSync() {
    assertOnStrand();
    // Without a cursor there is no point to ask from; firstInstallSync has to set one first.
    if (!sessionsCursor)
        co_return;
    // Copied so that the pages of one sync share the same starting point even if sessionsCursor
    // changes or is cleared during a request.
    const std::int64_t since = *sessionsCursor;
    // Every page of the changes is read and applied before the cursor moves: a phone that was away
    // while more than a page of sessions changed would otherwise never see the rest until they
    // change again. A failed page throws before the cursor moves, so the next sync asks again.
    std::optional<std::int64_t> candidate;
    std::optional<std::string> cursor;
    std::set<std::string> seenCursors;
    bool first = true;
    for (;;) {
        auto query = listPageQuery(cursor);
        query.changedSince = since;
        auto answer = co_await api.sessionsPage(std::move(query));
        if (first) {
            // Only the first answer supplies the new cursor. A later page's value could pass over
            // sessions that changed while the paging was under way.
            candidate = SessionListRules::candidateCursor(answer.page.sessions, answer.serverDate);
            first = false;
        }
        if (!answer.page.sessions.empty())
            applySessions(answer.page.sessions, std::nullopt);
        const auto& next = answer.page.nextCursor;
        // A cursor seen before would page in a circle.
        if (!next || next->empty() || !seenCursors.insert(*next).second)
            break;
        co_await platform::throwIfCancelled();
        cursor = next;
    }
    // A cache cleared meanwhile asks for a first install next; the cursor never moves back.
    if (sessionsCursor && candidate && *candidate > *sessionsCursor)
        sessionsCursor = candidate;
    persistSessionRecordsSoon();
}

// The result says whether more may be there, not whether this call loaded something. A call made
// while another runs gets true at once and requests nothing.
platform::Async<bool> SyncCoordinator::loadMoreSessionsStep() {
    assertOnStrand();
    if (sessionsComplete)
        co_return false;
    if (isLoadingMoreSessions)
        co_return true;
    // No guard object clears this flag, so every exit after this line must do so; a flag left set
    // would make later calls return true without loading.
    isLoadingMoreSessions = true;
    std::optional<std::string> cursor = sessionsNextPageCursor;
    std::vector<std::string> newlySeen;
    int further = 0;
    for (;;) {
        if (!co_await stillRunning()) {
            isLoadingMoreSessions = false;
            co_return !sessionsComplete;
        }
        PeltoAPI::SessionsPage answer;
        try {
            SessionPageQuery query = listPageQuery(cursor);
            answer = co_await api.sessionsPage(std::move(query));
        } catch (...) {
            // A failure is not thrown. sessionsNextPageCursor still points past the last page
            // applied, so the next call asks again for the page that failed.
            isLoadingMoreSessions = false;
            co_return !sessionsComplete;
        }
        // Read after the request and before applySessions: afterwards the page's own sessions
        // would count as known, and newlySeen would miss them.
        std::set<std::string> known;
        for (const auto& [id, record] : sessionRecords)
            known.insert(id);
        applySessions(answer.page.sessions, std::nullopt);
        for (const auto& session : answer.page.sessions)
            if (!known.contains(session.id))
                newlySeen.push_back(session.id);
        sessionsNextPageCursor = answer.page.nextCursor;
        if (!answer.page.nextCursor) {
            sessionsComplete = true;
            break;
        }
        // Only conversations new to the phone count. A page of sessions already listed adds
        // nothing, so the loop reads on until the target or the page limit is reached.
        if (distinctConversationCount(newlySeen) < SessionListRules::conversationTarget &&
            further < SessionListRules::furtherPagesPerStep) {
            ++further;
            cursor = answer.page.nextCursor;
            continue;
        }
        break;
    }
    snapshot.sessionsHasMore = !sessionsComplete;
    persistSessionRecordsSoon();
    publish();
    isLoadingMoreSessions = false;
    co_return !sessionsComplete;
}

// Returns once the batches covering the requested ids have finished, whether started here or by an
// earlier call. Failures are not reported, so a caller has to look at the records for the outcome.
platform::Async<void> SyncCoordinator::fetchSessionsByID(std::vector<std::string> requested) {
    assertOnStrand();
    auto ids = SessionListRules::uniqueIDs(requested);
    if (ids.empty())
        co_return;
    std::vector<platform::OneShotEvent> waits;
    std::vector<std::string> toFetch;
    for (const auto& id : ids) {
        // An id already being fetched is not requested again. Its request id leads to that batch's
        // event, which this call then waits for too.
        if (!byIDTasks.contains(id)) {
            toFetch.push_back(id);
            continue;
        }
        if (auto owner = byIDRequestIDs.find(id); owner != byIDRequestIDs.end())
            if (auto done = byIDBatchDone.find(owner->second); done != byIDBatchDone.end())
                waits.push_back(done->second);
    }
    std::weak_ptr<SyncCoordinator> weak = weak_from_this();
    for (auto& batch : SessionListRules::batches(toFetch, SessionPageQuery::maxIDs)) {
        const domain::UUID requestID = makeUUID();
        platform::OneShotEvent done;
        byIDBatchDone.insert_or_assign(requestID, done);
        auto task = platform::Runtime::spawn(
            strand(),
            [weak, batch, requestID]() -> platform::Async<void> {
                std::shared_ptr<SyncCoordinator> self = weak.lock();
                if (!self)
                    co_return;
                co_await self->runByIDFetch(batch, requestID);
            },
            [weak, batch, requestID, done](std::exception_ptr) {
                // Releases what the task may have left registered and sets `done` in each case,
                // even if the coordinator is gone. Without that, callers waiting for the batch
                // would hang.
                if (auto self = weak.lock()) {
                    self->releaseByIDRegistrations(batch, requestID);
                    self->byIDBatchDone.erase(requestID);
                }
                done.set();
            });
        // Filled before this function next suspends. runByIDFetch reads byIDRequestIDs after its
        // request to learn which ids it may still act on.
        for (const auto& id : batch) {
            byIDTasks.insert_or_assign(id, task);
            byIDRequestIDs.insert_or_assign(id, requestID);
        }
        waits.push_back(done);
    }
    // Waiting starts only after the batches have been spawned, so they run side by side and not
    // one after another.
    for (const auto& wait : waits)
        co_await wait.wait();
}

void SyncCoordinator::releaseByIDRegistrations(const std::vector<std::string>& ids,
                                               const domain::UUID& requestID) {
    assertOnStrand();
    for (const auto& id : ids) {
        auto owner = byIDRequestIDs.find(id);
        // An id registered under a newer request is left alone. This also makes a second call for
        // the same request find nothing to do, which happens when runByIDFetch and then the
        // completion handler both release.
        if (owner == byIDRequestIDs.end() || owner->second != requestID)
            continue;
        byIDRequestIDs.erase(owner);
        byIDTasks.erase(id);
    }
}

platform::Async<void> SyncCoordinator::runByIDFetch(std::vector<std::string> ids, domain::UUID requestID) {
    assertOnStrand();
    // Remembers the records as they were before the request, so that changes made while it ran can
    // be told from the old state.
    std::map<std::string, Session> before;
    for (const auto& id : ids)
        if (auto it = sessionRecords.find(id); it != sessionRecords.end())
            before.emplace(id, it->second);
    PeltoAPI::SessionLookup answer;
    try {
        answer = co_await api.sessions(ids);
    } catch (...) {
        releaseByIDRegistrations(ids, requestID);
        co_return;
    }
    if (!co_await stillRunning()) {
        releaseByIDRegistrations(ids, requestID);
        co_return;
    }
    // Registrations may have been released or taken over during the request. Ids no longer
    // registered under this request are left out of both the accepted and the absent sessions.
    std::set<std::string> owned;
    for (const auto& id : ids)
        if (auto owner = byIDRequestIDs.find(id); owner != byIDRequestIDs.end() && owner->second == requestID)
            owned.insert(id);
    if (owned.empty()) {
        releaseByIDRegistrations(ids, requestID);
        co_return;
    }
    // True only if the record existed before and is equal now. A session first stored during the
    // request therefore counts as changed.
    auto unchanged = [&](const std::string& id) {
        auto now = sessionRecords.find(id);
        auto then = before.find(id);
        return now != sessionRecords.end() && then != before.end() && now->second == then->second;
    };
    std::vector<Session> accepted;
    for (const auto& session : answer.sessions) {
        if (!owned.contains(session.id))
            continue;
        auto local = sessionRecords.find(session.id);
        // A record that changed under another key while the request ran is not overwritten.
        if (local == sessionRecords.end() || unchanged(session.id) ||
            local->second.dataEncryptionKey == session.dataEncryptionKey)
            accepted.push_back(session);
    }
    bool returned = false;
    // The erase stands before `|| returned` on purpose: the other way round, short-circuiting
    // would skip the erase for the sessions after the first hit.
    for (const auto& session : accepted)
        returned = goneOnServerSessionIDs.erase(session.id) > 0 || returned;
    if (returned) {
        // Before the backfill has finished, the marker sets are incomplete and are not written
        // from here; the backfill writes them itself.
        if (phoneAuthoredBackfilled)
            writeSessionMarkers();
        handRetainedSetToDetailCache();
    }
    if (!accepted.empty())
        applySessions(accepted, std::nullopt);
    for (const auto& id : answer.absent) {
        // Only a session this request knew before and that nothing changed since is judged absent.
        if (owned.contains(id) && before.contains(id) && unchanged(id))
            removeAbsentSession(id);
    }
    persistSessionRecordsSoon();
    publish();
    releaseByIDRegistrations(ids, requestID);
}

void SyncCoordinator::removeAbsentSession(const std::string& sessionId) {
    assertOnStrand();
    // If nothing of the user's can be lost, the gone mark and the session are both dropped.
    // Otherwise the session stays, is marked gone, and its waiting messages fail.
    if (!hasUnsentLocalData(sessionId)) {
        goneOnServerSessionIDs.erase(sessionId);
        removeSession(sessionId);
        return;
    }
    markGone(sessionId);
    // The run is cancelled before the states change, so a send under way does not go on with
    // messages that are being marked failed.
    sends.cancelRun(sessionId);
    std::set<std::string> unsent;
    if (const auto* queued = sends.records(sessionId))
        for (const auto& message : *queued)
            if (message.deliveryState != OutboxDeliveryState::failed)
                unsent.insert(message.localId);
    if (!unsent.empty()) {
        updateOutbox(sessionId, unsent, [](PersistedOutboxMessage& message) {
            message.deliveryState = OutboxDeliveryState::failed;
            message.permanentFailure = true;
        });
        // Outbox and timeline hold separate states, so the same ids are set to failed in both;
        // otherwise the chat would go on showing them as waiting.
        setTimelineState(sessionId, unsent, MessageDeliveryState::failed, {});
    }
    rebuildApprovalsAndSessions();
}

bool SyncCoordinator::isGoneOnServer(const std::string& sessionId) {
    assertOnStrand();
    return goneOnServerSessionIDs.contains(sessionId);
}

// Answers more than the name says: messages already sent count too if the phone wrote them. Doubt
// is settled as true, because a wrong true only keeps a session while a wrong false lets the
// user's words be deleted. The row scan, the costliest test, comes last.
bool SyncCoordinator::hasUnsentLocalData(const std::string& sessionId) {
    assertOnStrand();
    if (const auto* queued = sends.records(sessionId); queued != nullptr && !queued->empty())
        return true;
    // Until the backfill has run, authorship is unknown and every session may hold the user's words.
    if (!phoneAuthoredBackfilled || phoneAuthoredSessionIDs.contains(sessionId))
        return true;
    auto crypto = sessionCryptos.find(sessionId);
    // Without the session's crypto the authors of its rows cannot be judged, so the session counts
    // as holding user data.
    if (crypto == sessionCryptos.end())
        return true;
    return localRowsHoldUserData(sessionId, crypto->second);
}

bool SyncCoordinator::localRowsHoldUserData(const std::string& sessionId, const SessionCrypto& crypto) {
    assertOnStrand();
    // Rows in memory are checked before the cache is read. Only `machine` lets a row pass; one row
    // with another author settles the answer.
    if (auto raw = rawTimelines.find(sessionId); raw != rawTimelines.end())
        for (const auto& row : raw->second)
            if (rowAuthor(row, crypto) != RowAuthor::machine)
                return true;
    std::optional<std::int64_t> before;
    for (;;) {
        auto page =
            detailCacheGate->cachedMessagesIfReadable(sessionId, before, SessionListRules::cacheScanPage);
        // A cache that cannot be read proves nothing, so the answer is true. An empty page, in
        // contrast, means the scan has reached the end.
        if (!page)
            return true;
        if (page->empty())
            return false;
        // The minimum is worked out over the page, so its row order does not matter: rows 50, 48
        // and 49 make 48 the next bound.
        std::int64_t lowest = page->front().seq;
        for (const auto& row : *page) {
            if (rowAuthor(row, crypto) != RowAuthor::machine)
                return true;
            lowest = std::min(lowest, row.seq);
        }
        // A page shorter than requested is the last one, which saves a further read.
        if (page->size() != static_cast<std::size_t>(SessionListRules::cacheScanPage))
            return false;
        // A page that does not move below its own floor would be read forever.
        if (before && lowest >= *before)
            return false;
        before = lowest;
    }
}

void SyncCoordinator::markGone(const std::string& sessionId) {
    assertOnStrand();
    // A session already marked causes no second write and no second hand-over to the cache.
    if (!goneOnServerSessionIDs.insert(sessionId).second)
        return;
    if (phoneAuthoredBackfilled)
        writeSessionMarkers();
    handRetainedSetToDetailCache();
}

// Returns the ids that must stay and does nothing to the others, whose removal is left to the
// caller. For those that stay, removeAbsentSession finds the user data again and marks them gone
// instead of removing them.
std::set<std::string> SyncCoordinator::keepSessionsHoldingUserData(const std::set<std::string>& ids) {
    assertOnStrand();
    std::set<std::string> staying;
    for (const auto& id : ids)
        if (hasUnsentLocalData(id))
            staying.insert(id);
    for (const auto& id : staying)
        removeAbsentSession(id);
    if (!staying.empty())
        publish();
    return staying;
}

// ---- Session markers ----

std::optional<std::set<std::string>> SyncCoordinator::retainedSessionIDs() const {
    // nullopt means the set cannot be relied on yet, because the backfill has not finished or the
    // last marker write failed. An empty set is a different answer: nothing needs to be retained.
    if (phoneAuthoredBackfilled && !sessionMarkersWriteFailed)
        return goneOnServerSessionIDs;
    return std::nullopt;
}

void SyncCoordinator::handRetainedSetToDetailCache() {
    assertOnStrand();
    detailCacheGate->setRetainedSessionIDs(retainedSessionIDs());
}

bool SyncCoordinator::writeSessionMarkers() {
    assertOnStrand();
    PersistedSessionMarkers markers;
    markers.phoneAuthored.assign(phoneAuthoredSessionIDs.begin(), phoneAuthoredSessionIDs.end());
    markers.goneOnServer.assign(goneOnServerSessionIDs.begin(), goneOnServerSessionIDs.end());
    const bool written = disk->saveSessionMarkers(markers);
    // The write result feeds into retainedSessionIDs. When it flips, the cache is told at once: a
    // first failure turns the set into nullopt, and the next success turns it back, provided the
    // backfill is done.
    const bool failedBefore = sessionMarkersWriteFailed;
    sessionMarkersWriteFailed = !written;
    if (failedBefore != sessionMarkersWriteFailed)
        handRetainedSetToDetailCache();
    return written;
}

void SyncCoordinator::startPhoneAuthoredBackfillIfNeeded() {
    assertOnStrand();
    // The stored task doubles as the sign that a backfill is running, so repeated calls do not
    // start a second one.
    if (phoneAuthoredBackfilled || phoneAuthoredBackfillTask)
        return;
    std::weak_ptr<SyncCoordinator> weak = weak_from_this();
    phoneAuthoredBackfillTask = spawn([weak]() -> platform::Async<void> {
        std::shared_ptr<SyncCoordinator> self = weak.lock();
        if (!self)
            co_return;
        co_await self->backfillPhoneAuthoredMarkers();
    });
}

platform::Async<bool> SyncCoordinator::backfillPhoneAuthoredMarkers() {
    assertOnStrand();
    const bool done = co_await runPhoneAuthoredBackfill();
    // Cleared for a false result as well as a true one, so a backfill that could not finish can be
    // started again later.
    phoneAuthoredBackfillTask.reset();
    co_return done;
}

platform::Async<bool> SyncCoordinator::runPhoneAuthoredBackfill() {
    if (phoneAuthoredBackfilled) {
        handRetainedSetToDetailCache();
        co_return true;
    }
    auto cached = detailCacheGate->knownSessionIDsIfReadable();
    // Without the cache's ids the candidates would be incomplete, and sessions known only there
    // would end up without markers. The backfill stops and leaves its flag unset.
    if (!cached)
        co_return false;
    std::set<std::string> candidates(cached->begin(), cached->end());
    for (const auto& [id, record] : sessionRecords)
        candidates.insert(id);
    for (const auto& [id, key] : sessionKeys)
        candidates.insert(id);
    candidates.insert(goneOnServerSessionIDs.begin(), goneOnServerSessionIDs.end());
    for (const auto& [id, messages] : sends.records())
        if (!messages.empty())
            candidates.insert(id);
    // Purged sessions are taken out after the sources have been gathered; done earlier, a later
    // insert could bring them back.
    for (const auto& id : PurgedSessions::tombstones())
        candidates.erase(id);

    // Gathered locally until the batches have been answered. A cancelled or failed batch returns
    // false with the marker sets untouched.
    std::set<std::string> absent;
    const std::vector<std::string> sorted(candidates.begin(), candidates.end());
    for (const auto& batch : SessionListRules::batches(sorted, SessionPageQuery::maxIDs)) {
        if (!co_await stillRunning())
            co_return false;
        try {
            auto answer = co_await api.sessions(batch);
            absent.insert(answer.absent.begin(), answer.absent.end());
        } catch (...) {
            co_return false;
        }
    }
    // The flag may have been set while the requests were waiting, so it is checked again before
    // the sets change.
    if (phoneAuthoredBackfilled)
        co_return true;
    // Every candidate is marked, not only sessions shown to hold the user's words, since
    // authorship before the markers existed is not known. hasUnsentLocalData then answers true for
    // them.
    phoneAuthoredSessionIDs.insert(candidates.begin(), candidates.end());
    goneOnServerSessionIDs.insert(absent.begin(), absent.end());
    if (!writeSessionMarkers())
        co_return false;
    // Set only after the markers are on disk. If the write fails, the flag stays down and the
    // retained set is still reported as unknown.
    phoneAuthoredBackfilled = true;
    rebuildApprovalsAndSessions();
    // Needed although writeSessionMarkers may have handed the set over: at that point the flag was
    // still down, so the cache could only get nullopt.
    handRetainedSetToDetailCache();
    co_return true;
}

RowAuthor SyncCoordinator::rowAuthor(const SessionMessage& message, const SessionCrypto& crypto) {
    return SessionListRules::rowAuthor(message, crypto);
}

} // namespace zentrova::kit
