// Older history of an open timeline, one step per call: the detail cache, the relay below the oldest
// known row, then the computer's own transcript (a page of SyncComputerHistory, whose port the engine
// implements here).

#include "kit/Sync/RelayCursorPersisting.hpp"
#include "kit/Sync/RelayHistoryCodec.hpp"
#include "kit/Sync/SyncError.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "kit/SyncEngine/SyncTaskHandles.hpp"
#include "kit/Wire/MessageQuery.hpp"
#include "platform/runtime/Cancellation.hpp"

#include <boost/asio/this_coro.hpp>

#include <algorithm>

namespace zentrova::kit {

namespace {

// Looks at every row, so the rows need not be sorted. No rows give no number, and callers then
// keep the oldest number they have.
std::optional<std::int64_t> olderSmallestSeq(const std::vector<SessionMessage>& rows) {
    if (rows.empty())
        return std::nullopt;
    return std::min_element(rows.begin(), rows.end(),
                            [](const SessionMessage& a, const SessionMessage& b) { return a.seq < b.seq; })
        ->seq;
}

} // namespace

// Takes one step back in the history and tells whether another call may bring more. The cache and
// the relay come first; only when they report nothing further is the computer asked, within the
// same call.
platform::Async<bool> SyncCoordinator::loadOlderMessages(std::string sessionId) {
    assertOnStrand();
    scheduleRelayGapFill(sessionId);
    if (co_await loadOlderFromLocalOrServer(sessionId))
        co_return true;
    // Looked up after the suspension, since the step above can move the oldest number and other
    // work can change the maps.
    auto oldest = oldestSequence.find(sessionId);
    const auto* paging = computerHistory.paging(sessionId);
    const bool relayLeft = oldest != oldestSequence.end() && oldest->second > 1;
    const bool pagingLeft = paging && !paging->exhausted;
    // Either sign is enough to ask the computer. With the oldest row at 1 and no unfinished paging
    // the answer is false without a request.
    if (relayLeft || pagingLeft)
        co_return co_await fetchOlderComputerHistory(sessionId);
    co_return false;
}

// Merges one page below the oldest known row, from the detail cache if it has one and otherwise
// from the relay. False means that this source has nothing further, not that the whole history is
// complete.
platform::Async<bool> SyncCoordinator::loadOlderFromLocalOrServer(std::string sessionId) {
    assertOnStrand();
    auto found = oldestSequence.find(sessionId);
    if (found == oldestSequence.end() || found->second <= 1)
        co_return false;
    // Copied, because merging replaces the map entry and the suspension below may invalidate the
    // iterator.
    const std::int64_t oldest = found->second;
    auto sessionCrypto = crypto(sessionId);
    if (!sessionCrypto)
        throw SyncError::of(SyncError::Code::sessionUnavailable);
    if (!detailCacheGate->shouldFetch(sessionId))
        co_return false;

    // Reads the timelines when it is called, not when it is defined, so rows that arrived during
    // the relay request are kept in the merge.
    auto mergeOlder = [&](const std::vector<SessionMessage>& rows) {
        auto merged = mergeTimeline(timeline(sessionId),
                                    rawTimelines.contains(sessionId) ? rawTimelines.at(sessionId)
                                                                     : std::vector<SessionMessage>{},
                                    rows, *sessionCrypto);
        const std::int64_t newOldest = olderSmallestSeq(merged.raw).value_or(oldest);
        oldestSequence.insert_or_assign(sessionId, newOldest);
        // With row 1 present the start of the conversation is loaded, so the mark that its first
        // user text is missing no longer holds.
        if (newOldest < 2)
            firstUserTextKnownMissing.erase(sessionId);
        rawTimelines.insert_or_assign(sessionId, merged.raw);
        openTimelines.insert_or_assign(sessionId, merged.timeline);
        return std::pair{newOldest, std::move(merged)};
    };

    auto cached = detailCacheGate->cachedMessages(sessionId, oldest, timelinePageRows);
    // A cached page ends the step without a request. If the oldest row was 41 and the cache gives
    // 11 to 40, the new oldest is 11 and the result is true.
    if (!cached.empty()) {
        auto [newOldest, merged] = mergeOlder(cached);
        (void)merged;
        co_return newOldest > 1;
    }

    std::optional<MessageQuery> before = MessageQuery::beforeSeq(oldest);
    std::optional<int> limit = timelinePageRows;
    std::optional<std::int64_t> maxBytes = timelinePageBytes;
    auto page = co_await api.messages(sessionId, before, limit, maxBytes);
    // Cancellation, the key and the open timeline are checked before any state is touched. A clear
    // or wipe during the request removes the timeline, and merging afterwards would bring it back.
    if (co_await platform::taskCancelled())
        throw platform::CancellationError();
    if (!stillUses(*sessionCrypto, sessionId) || !openTimelines.contains(sessionId))
        throw SyncError::of(SyncError::Code::sessionUnavailable);
    auto [newOldest, merged] = mergeOlder(page.messages());
    // The relay's word alone is not enough: a page that does not lower the oldest number counts as
    // the end. Otherwise a caller that loads while the result is true would ask for the same page
    // forever.
    const bool more = page.hasMore() && newOldest < oldest;
    commitDurably(sessionId, page.messages(), merged.timeline, merged.raw, DetailCachePage{more});
    persistMessages(sessionId);
    // Remembered for hasOlderMessages and olderHistoryEnded, which have no page to look at.
    if (!more)
        olderExhausted.insert(sessionId);
    co_return more;
}

platform::Async<bool> SyncCoordinator::fetchOlderComputerHistory(std::string sessionId) {
    assertOnStrand();
    co_return co_await computerHistory.fetchOlder(std::move(sessionId));
}

// Once paging has begun, its state decides. Before that, a session whose metadata names a computer
// counts as possibly having more, so the answer can be true without the computer having been
// asked.
bool SyncCoordinator::computerHistoryMayHaveMore(const std::string& sessionId) {
    assertOnStrand();
    auto oldest = oldestSequence.find(sessionId);
    if (oldest == oldestSequence.end() || oldest->second <= 1)
        return false;
    if (const auto* paging = computerHistory.paging(sessionId))
        return !paging->exhausted;
    auto metadata = sessionMetadata.find(sessionId);
    return metadata != sessionMetadata.end() && metadata->second.machineId.has_value();
}

// The computer is considered before the relay's end mark, as its transcript can reach further back
// than the relay. A session without a known oldest row gives false.
bool SyncCoordinator::hasOlderMessages(const std::string& sessionId) {
    assertOnStrand();
    auto oldest = oldestSequence.find(sessionId);
    if (oldest == oldestSequence.end() || oldest->second <= 1)
        return false;
    if (computerHistoryMayHaveMore(sessionId))
        return true;
    return !olderExhausted.contains(sessionId);
}

// Not simply the opposite of hasOlderMessages: without a known oldest row both are false, since
// nothing has been loaded to judge by. An oldest row of 1 ends the history whatever the computer
// may hold.
bool SyncCoordinator::olderHistoryEnded(const std::string& sessionId) {
    assertOnStrand();
    auto oldest = oldestSequence.find(sessionId);
    if (oldest == oldestSequence.end())
        return false;
    if (oldest->second < 2)
        return true;
    if (computerHistoryMayHaveMore(sessionId))
        return false;
    return olderExhausted.contains(sessionId);
}

// Waiting counts only while the computer may still have rows, so the hint disappears once its
// history is exhausted or row 1 is loaded.
bool SyncCoordinator::olderHistoryWaitingForComputer(const std::string& sessionId) {
    assertOnStrand();
    return computerHistory.waiting(sessionId) && computerHistoryMayHaveMore(sessionId);
}

// Uses the record's raw active flag, not the shown presence. A computer that still shows online
// within its grace window therefore gets no request. The result is a copy and stays valid across a
// suspension.
std::optional<SessionCrypto> SyncCoordinator::activeMachineCrypto(const std::string& machineId) {
    assertOnStrand();
    auto machineCrypto = machineCryptos.find(machineId);
    auto machine = machineRecords.find(machineId);
    if (machineCrypto == machineCryptos.end() || machine == machineRecords.end() || !machine->second.active)
        return std::nullopt;
    return machineCrypto->second;
}

// The arguments are taken by value because the coroutine needs them after the caller's own
// variables may be gone.
platform::Async<platform::Bytes>
SyncCoordinator::computerHistoryPage(std::string machineId, std::string params, SessionCrypto machineCrypto) {
    assertOnStrand();
    SyncRealtimeTransport::Timeout timeout = std::chrono::duration<double>(RelayHistoryCodec::deadline);
    co_return co_await realtime->machineRPC(std::move(machineId), std::string(RelayHistoryCodec::method),
                                            std::move(params), machineCrypto.encryptor(), timeout);
}

// ---- What the computer's history reaches of the engine ----

std::optional<SessionCrypto> SyncCoordinator::ComputerHistoryPort::crypto(const std::string& sessionId) {
    return engine.crypto(sessionId);
}

bool SyncCoordinator::ComputerHistoryPort::stillUses(const SessionCrypto& crypto,
                                                     const std::string& sessionId) {
    return engine.stillUses(crypto, sessionId);
}

// Raw rows alone are enough, even when no decoded timeline is open.
bool SyncCoordinator::ComputerHistoryPort::hasTimeline(const std::string& sessionId) {
    return engine.openTimelines.contains(sessionId) || engine.rawTimelines.contains(sessionId);
}

// The pointer leads into the engine's map. It must not be kept across a suspension or a call to
// adoptOlderRows, which replaces the vector.
const std::vector<SessionMessage>*
SyncCoordinator::ComputerHistoryPort::rawTimeline(const std::string& sessionId) {
    auto raw = engine.rawTimelines.find(sessionId);
    return raw == engine.rawTimelines.end() ? nullptr : &raw->second;
}

SyncComputerHistoryPort::SessionOrigin
SyncCoordinator::ComputerHistoryPort::sessionOrigin(const std::string& sessionId) {
    // Without decrypted metadata both fields stay empty, so the caller has no computer to ask.
    SessionOrigin origin;
    if (auto metadata = engine.sessionMetadata.find(sessionId); metadata != engine.sessionMetadata.end()) {
        origin.machineId = metadata->second.machineId;
        origin.flavor = metadata->second.flavor;
    }
    return origin;
}

std::optional<SessionCrypto>
SyncCoordinator::ComputerHistoryPort::activeMachineCrypto(const std::string& machineId) {
    return engine.activeMachineCrypto(machineId);
}

platform::Async<platform::Bytes>
SyncCoordinator::ComputerHistoryPort::historyPage(std::string machineId, std::string params,
                                                  SessionCrypto machineCrypto) {
    // Not a coroutine itself: it passes on the engine's operation, and the moved arguments belong
    // to that.
    return engine.computerHistoryPage(std::move(machineId), std::move(params), std::move(machineCrypto));
}

// Merges a page of the computer's transcript into the timelines and saves it, as
// loadOlderFromLocalOrServer does for a relay page. The caller must have checked that the key is
// still in use, as this method does not.
void SyncCoordinator::ComputerHistoryPort::adoptOlderRows(const std::string& sessionId,
                                                          const std::vector<SessionMessage>& rows,
                                                          const SessionCrypto& crypto, bool computerHasMore) {
    auto raw = engine.rawTimelines.find(sessionId);
    auto merged = mergeTimeline(
        engine.timeline(sessionId),
        raw != engine.rawTimelines.end() ? raw->second : std::vector<SessionMessage>{}, rows, crypto);
    // If the merge leaves no rows, the oldest number stays as it was.
    if (auto oldest = olderSmallestSeq(merged.raw))
        engine.oldestSequence.insert_or_assign(sessionId, *oldest);
    // While the computer has more, the first user text is marked as missing. With the last page
    // both the mark and the remembered text are dropped, as the text may come from a later row
    // than the true first one.
    if (computerHasMore) {
        engine.firstUserTextKnownMissing.insert(sessionId);
    } else {
        engine.firstUserTextKnownMissing.erase(sessionId);
        engine.firstUserTexts.erase(sessionId);
    }
    engine.rawTimelines.insert_or_assign(sessionId, merged.raw);
    engine.openTimelines.insert_or_assign(sessionId, merged.timeline);
    engine.persistMessages(sessionId);
    // Only the new rows are passed as the page to commit; the merged timelines go along as the
    // resulting state.
    engine.commitDurably(sessionId, rows, merged.timeline, merged.raw, DetailCachePage{computerHasMore});
}

void SyncCoordinator::ComputerHistoryPort::saveHistoryState(const PersistedRelayHistoryState& state) {
    // An engine without a cursor store keeps no paging state on disk, and the call does nothing.
    if (engine.relayCursorStore)
        engine.relayCursorStore->saveHistoryState(state);
}

void SyncCoordinator::ComputerHistoryPort::publish() {
    engine.publish();
}

} // namespace zentrova::kit
