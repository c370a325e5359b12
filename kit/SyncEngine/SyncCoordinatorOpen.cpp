// Opening a session's timeline: from the detail cache with a background join of the relay's newest
// page, or cold from the relay; an open session is joined or caught up instead. The join bridges the
// newest page back to what was known with at most three older pages, and notes the hole it finds.

#include "kit/Sync/RelayCursorPersisting.hpp"
#include "kit/Sync/SyncError.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "kit/SyncEngine/SyncTaskHandles.hpp"
#include "kit/Wire/MessageQuery.hpp"
#include "platform/runtime/Cancellation.hpp"

#include <boost/asio/this_coro.hpp>

#include <algorithm>

namespace zentrova::kit {

namespace {

// An open that hits the detail cache answers from stored rows and leaves the relay to a spawned
// join or a catch-up; a miss with nothing in memory waits for one relay page. Both ways go through
// mergeTimeline, and its raw rows and display rows are stored side by side in rawTimelines and
// openTimelines. Loading a cached window also marks the session in needsLatestJoin; the next
// openSession takes that mark and starts joinLatest, which works back towards lastSequence. The
// work is bound to the engine's strand, yet state can change during a relay request, so
// cancellation and the key are checked again before fetched rows are merged.
std::int64_t openNowMilliseconds(platform::Clock& clock) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
}

// Scans all rows, so it holds for rows in any order, such as the pages joinLatest appends newest
// first. Without rows there is no value, and each caller decides what that means.
std::optional<std::int64_t> smallestSeq(const std::vector<SessionMessage>& rows) {
    if (rows.empty())
        return std::nullopt;
    return std::min_element(rows.begin(), rows.end(),
                            [](const SessionMessage& a, const SessionMessage& b) { return a.seq < b.seq; })
        ->seq;
}

std::optional<std::int64_t> largestSeq(const std::vector<SessionMessage>& rows) {
    if (rows.empty())
        return std::nullopt;
    return std::max_element(rows.begin(), rows.end(),
                            [](const SessionMessage& a, const SessionMessage& b) { return a.seq < b.seq; })
        ->seq;
}

} // namespace

// The id is taken by value because the coroutine goes on using it, also through the lambdas below,
// after the caller's string may be gone. Throws sessionUnavailable when the session's key is
// unreadable or still missing after one fetch.
platform::Async<std::vector<TimelineMessage>> SyncCoordinator::openSession(std::string sessionId) {
    assertOnStrand();
    if (unreadableKeys.contains(sessionId))
        throw SyncError::of(SyncError::Code::sessionUnavailable);
    auto sessionCrypto = crypto(sessionId);
    if (!sessionCrypto) {
        // A missing key may only mean that the session has not been loaded yet, so it is fetched
        // once by id and the second lookup decides.
        std::vector<std::string> ids{sessionId};
        co_await fetchSessionsByID(std::move(ids));
        sessionCrypto = crypto(sessionId);
        if (!sessionCrypto)
            throw SyncError::of(SyncError::Code::sessionUnavailable);
    }
    liveEvents.accessed(sessionId, clock.now());
    const std::int64_t now = openNowMilliseconds(clock);
    // The same time is handed to openFailed if a cold open fails, so the gate gets the failure
    // with the time of the open it belongs to.
    const auto decision = detailCacheGate->beginOpen(sessionId, now);

    // The newest cached text of the list row may have been decided before this timeline was known.
    auto previewCheck = [this, &sessionId] {
        auto row = std::find_if(snapshot.sessions.begin(), snapshot.sessions.end(),
                                [&](const auto& summary) { return summary.id == sessionId; });
        // Compares the row with the text computed now, so the rebuild runs only when the two
        // differ.
        if (row != snapshot.sessions.end() && row->lastAgentText != lastAgentText(sessionId))
            rebuildApprovalsAndSessions();
    };

    if (decision.kind == DetailCacheOpenDecision::Kind::cacheHit) {
        // A timeline already in memory is kept. The load passes false because this open has
        // already been registered with liveEvents and the gate above.
        if (!rawTimelines.contains(sessionId)) {
            try {
                (void)loadCachedWindow(sessionId, false);
            } catch (...) {
                // The open goes on without the cached window; the join fills the timeline.
            }
        }
        // Erasing the mark is both the test and the claim, so a later open does not start a join
        // for the same cached window. With a hole left by an earlier join the caller waits for the
        // catch-up; without one it runs in the background. While a join is running neither is
        // started.
        if (needsLatestJoin.erase(sessionId) > 0)
            scheduleLatestJoin(sessionId, *sessionCrypto);
        else if (bridgeIncomplete.contains(sessionId) && !latestJoinTasks.contains(sessionId))
            co_await catchUp(sessionId);
        else if (!latestJoinTasks.contains(sessionId))
            scheduleCatchUp(sessionId);
        reconcileOutboxWithServer(sessionId);
        overlayOutbox(sessionId);
        co_return timeline(sessionId);
    }

    // The gate gave no cache hit but the rows are in memory. Unless a join is due or running, this
    // path waits for the catch-up before it answers.
    if (rawTimelines.contains(sessionId)) {
        if (needsLatestJoin.erase(sessionId) > 0)
            scheduleLatestJoin(sessionId, *sessionCrypto);
        else if (!latestJoinTasks.contains(sessionId))
            co_await catchUp(sessionId);
        reconcileOutboxWithServer(sessionId);
        overlayOutbox(sessionId);
        previewCheck();
        co_return timeline(sessionId);
    }

    // A cold open: the newest page straight from the relay.
    coldOpensInFlight[sessionId] += 1;
    // Opens of one session can overlap while they wait for the relay, so they are counted. Both
    // ways out below must call this once; a missed call would leave the count too high and later
    // failures would not reach the gate.
    auto finishColdOpen = [this, &sessionId] {
        if (auto count = coldOpensInFlight.find(sessionId); count != coldOpensInFlight.end())
            if (--count->second <= 0)
                coldOpensInFlight.erase(count);
    };
    if (!detailCacheGate->hasCachedMessages(sessionId))
        resetRelayHistory(sessionId);

    // The error is held instead of thrown at once, so a failed request, a cancellation and a lost
    // key share one cleanup further down.
    std::exception_ptr failure;
    std::optional<MessagePage> page;
    try {
        // The newest page is asked for as the page before newestPagePosition. Its row limit comes
        // from the gate's decision, not from timelinePageRows as in the join.
        std::optional<MessageQuery> newest = MessageQuery::beforeSeq(newestPagePosition);
        std::optional<int> limit = decision.pageSize;
        std::optional<std::int64_t> maxBytes = timelinePageBytes;
        page = co_await api.messages(sessionId, newest, limit, maxBytes);
    } catch (...) {
        failure = std::current_exception();
    }
    std::optional<SessionCrypto> after;
    if (!failure) {
        // The key read before the request may be outdated by now. The last operand reads it again
        // into after, so after is set whenever failure stays empty, and the merge below relies on
        // that.
        if (co_await platform::taskCancelled())
            failure = std::make_exception_ptr(platform::CancellationError());
        else if (unreadableKeys.contains(sessionId) || goneOnServerSessionIDs.contains(sessionId) ||
                 !(after = crypto(sessionId)))
            failure = std::make_exception_ptr(SyncError::of(SyncError::Code::sessionUnavailable));
    }
    if (failure) {
        // Only the last open in flight may report the failure, and only while no timeline exists.
        // With two overlapping opens the count is 2, so the first to fail stays silent because the
        // other may still succeed; the second finds 1 and reports. This must come before
        // finishColdOpen, which drops the count.
        auto count = coldOpensInFlight.find(sessionId);
        if (count != coldOpensInFlight.end() && count->second == 1 && !rawTimelines.contains(sessionId))
            detailCacheGate->openFailed(sessionId, now);
        finishColdOpen();
        std::rethrow_exception(failure);
    }

    const auto& messages = page->messages();
    // Merges into whatever is in memory now, since another open may have filled the timeline
    // during the request.
    auto merged = mergeTimeline(timeline(sessionId),
                                rawTimelines.contains(sessionId) ? rawTimelines.at(sessionId)
                                                                 : std::vector<SessionMessage>{},
                                messages, *after);
    rawTimelines.insert_or_assign(sessionId, merged.raw);
    openTimelines.insert_or_assign(sessionId, merged.timeline);
    const auto oldest = smallestSeq(merged.raw);
    auto& last = lastSequence[sessionId];
    // The maximum keeps the position from moving back when the page holds nothing newer; an empty
    // timeline counts as 0.
    last = std::max(last, largestSeq(merged.raw).value_or(0));
    oldestSequence.insert_or_assign(sessionId, oldest.value_or(0));
    // Older rows are assumed when the relay says so or when the oldest row is above 1. With rows
    // 41 to 90 the flag is true even if hasMore is false; with an oldest row of 1 only hasMore
    // decides.
    DetailCachePage cachePage{page->hasMore() || (oldest && *oldest > 1)};
    commitDurably(sessionId, messages, merged.timeline, merged.raw, cachePage);
    persistMessages(sessionId);
    finishColdOpen();
    reconcileOutboxWithServer(sessionId);
    overlayOutbox(sessionId);
    previewCheck();
    co_return timeline(sessionId);
}

// Makes no relay request. When it loads the window from the cache, the mark it leaves lets the
// next openSession bring in the newest page.
std::vector<TimelineMessage> SyncCoordinator::openCachedSession(const std::string& sessionId) {
    assertOnStrand();
    return loadCachedWindow(sessionId, true);
}

// A session without a timeline in memory is either read from the cache without being opened, for
// cachedOnly, or opened in full.
platform::Async<std::vector<TimelineMessage>>
SyncCoordinator::refreshTimeline(std::string sessionId, bool waitForCatchUp, TimelineReadOrigin origin) {
    assertOnStrand();
    if (!rawTimelines.contains(sessionId)) {
        if (origin == TimelineReadOrigin::cachedOnly)
            co_return cachedTimeline(sessionId);
        co_return co_await openSession(sessionId);
    }
    const Date now = clock.now();
    liveEvents.accessed(sessionId, now);
    if (!latestJoinTasks.contains(sessionId)) {
        auto last = catchUps.lastCatchUpAt(sessionId);
        // Catches up only when none is recorded or the last one is older than
        // refreshCatchUpSpacing, so frequent refreshes do not each ask the relay. A running
        // catch-up keeps another from being scheduled, but a caller that wants to wait still calls
        // catchUp.
        if (!last || now - *last > refreshCatchUpSpacing) {
            if (waitForCatchUp)
                co_await catchUp(sessionId);
            else if (!catchUps.running(sessionId))
                scheduleCatchUp(sessionId);
        }
    }
    overlayOutbox(sessionId);
    co_return timeline(sessionId);
}

// Without a key the result is empty if the cache holds messages, and sessionUnavailable if it does
// not. A timeline already in memory is returned as it is and never replaced by the cached rows.
std::vector<TimelineMessage> SyncCoordinator::loadCachedWindow(const std::string& sessionId,
                                                               bool registerOpen) {
    assertOnStrand();
    auto sessionCrypto = crypto(sessionId);
    if (!sessionCrypto) {
        if (detailCacheGate->hasCachedMessages(sessionId))
            return {};
        throw SyncError::of(SyncError::Code::sessionUnavailable);
    }
    if (registerOpen) {
        liveEvents.accessed(sessionId, clock.now());
        (void)detailCacheGate->beginOpen(sessionId, openNowMilliseconds(clock));
    }
    if (rawTimelines.contains(sessionId)) {
        overlayOutbox(sessionId);
        return timeline(sessionId);
    }
    auto cached = detailCacheGate->cachedMessages(sessionId, std::nullopt, timelinePageRows);
    auto merged = mergeTimeline(timeline(sessionId), {}, cached, *sessionCrypto);
    openTimelines.insert_or_assign(sessionId, merged.timeline);
    rawTimelines.insert_or_assign(sessionId, merged.raw);
    // Takes the last cached row as the newest, so cachedMessages has to return its rows in rising
    // order. With an empty cache the known position is left alone.
    if (!cached.empty())
        lastSequence.insert_or_assign(sessionId, cached.back().seq);
    if (auto oldest = smallestSeq(merged.raw))
        oldestSequence.insert_or_assign(sessionId, *oldest);
    needsLatestJoin.insert(sessionId);
    overlayOutbox(sessionId);
    return timeline(sessionId);
}

// Reads the same cached page as loadCachedWindow but merges it into nothing and stores nothing.
// The session gains no entry in rawTimelines and no join mark, so a later open still takes its
// full path.
std::vector<TimelineMessage> SyncCoordinator::cachedTimeline(const std::string& sessionId) {
    assertOnStrand();
    auto sessionCrypto = crypto(sessionId);
    if (!sessionCrypto) {
        if (detailCacheGate->hasCachedMessages(sessionId))
            return {};
        throw SyncError::of(SyncError::Code::sessionUnavailable);
    }
    auto cached = detailCacheGate->cachedMessages(sessionId, std::nullopt, timelinePageRows);
    return mergeTimeline({}, {}, cached, *sessionCrypto).timeline;
}

void SyncCoordinator::resetRelayHistory(const std::string& sessionId) {
    assertOnStrand();
    olderExhausted.erase(sessionId);
    computerHistory.reset(sessionId);
}

// Allows one join per session at a time. The known position is read here, before the task runs, so
// the bridge has a fixed target even if lastSequence moves on. The task holds the engine weakly
// until it starts and strongly while it joins.
void SyncCoordinator::scheduleLatestJoin(const std::string& sessionId, const SessionCrypto& sessionCrypto) {
    assertOnStrand();
    if (latestJoinTasks.contains(sessionId))
        return;
    auto known = lastSequence.find(sessionId);
    // With nothing known the target is 0, so the bridge tries to reach back to number 1.
    const std::int64_t knownMax = known != lastSequence.end() ? known->second : 0;
    std::weak_ptr<SyncCoordinator> weak = weak_from_this();
    latestJoinTasks.insert_or_assign(
        sessionId, spawn([weak, sessionId, sessionCrypto, knownMax]() -> platform::Async<void> {
            auto self = weak.lock();
            if (!self)
                co_return;
            co_await self->joinLatest(sessionId, sessionCrypto, knownMax);
            // A cancelled join was removed by whoever cancelled it.
            if (!(co_await platform::taskCancelled()))
                self->latestJoinTasks.erase(sessionId);
        }));
}

platform::Async<void> SyncCoordinator::joinLatest(std::string sessionId, SessionCrypto sessionCrypto,
                                                  std::int64_t knownMax) {
    assertOnStrand();
    if (!detailCacheGate->shouldFetch(sessionId))
        co_return;
    // A key that is gone counts as changed. The fetched rows would otherwise be merged with a key
    // the session no longer uses.
    auto keyChanged = [this, &sessionId, &sessionCrypto] {
        auto current = sessionCryptos.find(sessionId);
        return current == sessionCryptos.end() ||
               current->second.dataEncryptionKey() != sessionCrypto.dataEncryptionKey();
    };
    // No value means the request failed, while an empty vector means an empty page; the end of the
    // method treats the two differently.
    std::optional<std::vector<SessionMessage>> latest;
    try {
        std::optional<MessageQuery> newest = MessageQuery::beforeSeq(newestPagePosition);
        std::optional<int> limit = timelinePageRows;
        std::optional<std::int64_t> maxBytes = timelinePageBytes;
        auto page = co_await api.messages(sessionId, newest, limit, maxBytes);
        latest = page.messages();
    } catch (...) {
        // Read as an empty newest page; the catch-up below fetches what is missing.
    }
    if (co_await platform::taskCancelled() || keyChanged())
        co_return;

    std::vector<SessionMessage> collected = latest.value_or(std::vector<SessionMessage>{});
    bool complete = true;
    std::optional<std::pair<std::int64_t, std::int64_t>> gap;
    // Bridging is needed only if numbers are missing in between. With 100 known and a newest page
    // of 171 to 220, 101 is below 171, so the page before 171 is fetched. If that brings 121 to
    // 170, the cursor moves to 121, and a page of 71 to 120 then closes the bridge. A newest page
    // starting at 101 needs none of this.
    if (auto first = smallestSeq(collected); first && knownMax + 1 < *first) {
        std::int64_t cursor = *first;
        int pages = 0;
        bool bridging = true;
        while (bridging) {
            if (co_await platform::taskCancelled())
                co_return;
            std::optional<MessagePage> page;
            try {
                std::optional<MessageQuery> before = MessageQuery::beforeSeq(cursor);
                std::optional<int> limit = timelinePageRows;
                std::optional<std::int64_t> maxBytes = timelinePageBytes;
                page = co_await api.messages(sessionId, before, limit, maxBytes);
            } catch (...) {
                // The rows gathered so far are still merged; only the bridge counts as unfinished.
                complete = false;
                break;
            }
            const auto& rows = page->messages();
            collected.insert(collected.end(), rows.begin(), rows.end());
            if (auto s = smallestSeq(rows)) {
                if (knownMax + 1 < *s && page->hasMore()) {
                    cursor = *s;
                    if (++pages >= bridgingPageLimit) {
                        complete = false;
                        bridging = false;
                    }
                } else {
                    complete = true;
                    // The relay has nothing older, yet the rows do not reach the known ones. With
                    // 100 known and 121 as the oldest row the pair is 100 and 121, so 101 to 120
                    // are missing. The bridge is still complete, as no further page could fill it.
                    if (knownMax + 1 < *s)
                        gap = std::pair{knownMax, *s};
                    bridging = false;
                }
            } else {
                // An empty page gives no new cursor, so asking again would repeat the same
                // request. If the relay claims to have more, the bridge stays unfinished;
                // otherwise the hole reaches up to the cursor.
                if (page->hasMore()) {
                    complete = false;
                } else {
                    complete = true;
                    gap = std::pair{knownMax, cursor};
                }
                bridging = false;
            }
        }
    }
    if (co_await platform::taskCancelled() || keyChanged())
        co_return;

    auto merged = mergeTimeline(timeline(sessionId),
                                rawTimelines.contains(sessionId) ? rawTimelines.at(sessionId)
                                                                 : std::vector<SessionMessage>{},
                                collected, sessionCrypto);
    auto& last = lastSequence[sessionId];
    if (complete) {
        bridgeIncomplete.erase(sessionId);
        // A failed newest page counts as 0, so the position stays where it was and the catch-up
        // below reads on from there.
        const std::int64_t newest = latest ? largestSeq(*latest).value_or(0) : 0;
        last = std::max({last, knownMax, newest});
    } else {
        // The newest page's numbers are not taken, so the next catch-up starts behind the hole.
        bridgeIncomplete.insert(sessionId);
        last = std::max(last, knownMax);
    }
    rawTimelines.insert_or_assign(sessionId, std::move(merged.raw));
    openTimelines.insert_or_assign(sessionId, std::move(merged.timeline));
    overlayOutbox(sessionId);
    persistMessages(sessionId);
    if (!collected.empty())
        rebuildApprovalsAndSessions();
    if (gap)
        noteServerGap(sessionId, gap->first, gap->second);
    if (latest) {
        // After an unfinished bridge the missing numbers may still be on the relay, so they are
        // not yet scanned as gaps.
        if (complete)
            co_await scanRelayGaps(sessionId);
    } else {
        co_await catchUp(sessionId);
        if (complete)
            co_await scanRelayGaps(sessionId);
    }
}

} // namespace zentrova::kit
