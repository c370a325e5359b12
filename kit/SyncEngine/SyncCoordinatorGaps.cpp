// The engine's side of the relay gaps (SyncRelayGaps): its forwarders, what the gaps reach through
// their port, and a computer coming online.

#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "kit/Wire/MessageQuery.hpp"

#include <algorithm>

namespace zentrova::kit {

namespace {

// Joins the coordinator to `holes`, which keeps the relay gap state, in both directions. Calls
// from the engine assert the strand and pass on to `holes`, while the port methods give the gaps
// what they need back: timelines, metadata, crypto, requests and storage. Filled rows return in
// two steps: commitFilledRows merges them and writes them to the cache, then storeFilledRows
// installs the merged result in the engine. computerCameOnline restarts what waited for a
// computer: queued sends, gap fills and older history.
std::int64_t nowMilliseconds(platform::Clock& clock) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
}

} // namespace

std::int64_t SyncCoordinator::relayRowTime(const SessionMessage& row, const SessionCrypto& crypto) {
    return SyncRelayGaps::rowTime(row, crypto);
}

void SyncCoordinator::noteServerGap(const std::string& sessionId, std::int64_t lowerSeq,
                                    std::int64_t upperSeq) {
    assertOnStrand();
    holes.note(sessionId, lowerSeq, upperSeq);
}

platform::Async<void> SyncCoordinator::scanRelayGaps(std::string sessionId) {
    assertOnStrand();
    co_await holes.scan(std::move(sessionId));
}

void SyncCoordinator::scheduleRelayGapFill(const std::string& sessionId) {
    assertOnStrand();
    holes.scheduleFill(sessionId);
}

std::string SyncCoordinator::relayGapSignature(const std::string& sessionId) {
    assertOnStrand();
    return holes.signature(sessionId);
}

bool SyncCoordinator::relayGapWaitingForComputer(const std::string& sessionId) {
    assertOnStrand();
    return holes.waitingForComputer(sessionId);
}

std::vector<RawChatMessage> SyncCoordinator::withRelayGapMarkers(const std::string& sessionId,
                                                                 std::vector<RawChatMessage> rows) {
    assertOnStrand();
    return holes.withMarkers(sessionId, std::move(rows));
}

void SyncCoordinator::resetRelayGapState(const std::set<std::string>& sessionIDs) {
    assertOnStrand();
    holes.forget(sessionIDs);
}

void SyncCoordinator::resetAllRelayGapState() {
    assertOnStrand();
    holes.forgetAll();
}

void SyncCoordinator::computerCameOnline(const std::string& machineId) {
    assertOnStrand();
    // Ids are collected first and flushed after the loop, so nothing flush does to the queues can
    // disturb the iteration over sends.records().
    std::vector<std::string> toFlush;
    for (const auto& [sessionId, queued] : sends.records()) {
        if (queued.empty())
            continue;
        // A queue concerns this computer if the session mirrors to it or if at least one queued
        // message names it as the machine to resume on. One such message is enough to flush the
        // session.
        const bool mirrored = mirrorComputer(sessionId) == machineId;
        const bool resumesThere =
            std::any_of(queued.begin(), queued.end(),
                        [&](const PersistedOutboxMessage& m) { return m.resumeMachineID == machineId; });
        if (mirrored || resumesThere)
            toFlush.push_back(sessionId);
    }
    for (const auto& sessionId : toFlush) {
        // The backoff goes before the flush, so a retry delay left from earlier attempts does not
        // outlast the computer's return.
        sends.dropBackoff(sessionId);
        flush(sessionId);
    }

    // Reads the machine from the session's metadata, not from mirrorComputer as the queue check
    // does. A session without metadata counts as being elsewhere and is passed over by both loops
    // below.
    auto onMachine = [&](const std::string& sessionId) {
        auto metadata = sessionMetadata.find(sessionId);
        return metadata != sessionMetadata.end() && metadata->second.machineId == machineId;
    };
    for (const auto& sessionId : holes.waitingSessions())
        if (onMachine(sessionId))
            holes.scheduleFill(sessionId);

    // The spawned fetch captures a weak pointer, so waiting to run does not keep the coordinator
    // alive; once it runs, `self` holds the coordinator until the fetch ends.
    std::weak_ptr<SyncCoordinator> weak = weak_from_this();
    for (const auto& sessionId : computerHistory.waitingSessions()) {
        if (!openTimelines.contains(sessionId) || !onMachine(sessionId))
            continue;
        spawn([weak, sessionId]() -> platform::Async<void> {
            if (auto self = weak.lock())
                (void)co_await self->fetchOlderComputerHistory(sessionId);
        });
    }
}

// ---- What the relay gaps reach of the engine ----

std::weak_ptr<void> SyncCoordinator::RelayGapsPort::owner() {
    // The port reaches the engine by reference and does not own it. This handle lets its holder
    // find out whether the engine still exists.
    return engine.weak_from_this();
}

std::optional<SessionCrypto> SyncCoordinator::RelayGapsPort::crypto(const std::string& sessionId) {
    return engine.crypto(sessionId);
}

bool SyncCoordinator::RelayGapsPort::stillUses(const SessionCrypto& crypto, const std::string& sessionId) {
    return engine.stillUses(crypto, sessionId);
}

// Points into the engine's own map, so the result must not be kept across a suspension:
// storeFilledRows may replace the vector meanwhile. Null means no raw timeline is held, which is
// different from an empty one.
const std::vector<SessionMessage>* SyncCoordinator::RelayGapsPort::rawTimeline(const std::string& sessionId) {
    auto raw = engine.rawTimelines.find(sessionId);
    return raw == engine.rawTimelines.end() ? nullptr : &raw->second;
}

// Returns nullopt both for a session without metadata and for metadata that names no machine; a
// caller cannot tell the two apart.
std::optional<std::string> SyncCoordinator::RelayGapsPort::sessionMachine(const std::string& sessionId) {
    auto metadata = engine.sessionMetadata.find(sessionId);
    if (metadata == engine.sessionMetadata.end())
        return std::nullopt;
    return metadata->second.machineId;
}

std::optional<SessionCrypto>
SyncCoordinator::RelayGapsPort::activeMachineCrypto(const std::string& machineId) {
    return engine.activeMachineCrypto(machineId);
}

platform::Async<std::optional<std::int64_t>>
SyncCoordinator::RelayGapsPort::firstSequenceAfter(std::string sessionId, std::int64_t seq) {
    // A page of one record is enough to find where the records go on. Asked after 40, a page
    // holding 47 gives 47, and an empty page gives nullopt. A failed request throws, so it is not
    // mistaken for the end.
    std::optional<MessageQuery> query = MessageQuery::afterSeq(seq);
    std::optional<int> limit = 1;
    std::optional<std::int64_t> noByteLimit;
    auto page = co_await engine.api.messages(sessionId, query, limit, noByteLimit);
    const auto& messages = page.messages();
    if (messages.empty())
        co_return std::nullopt;
    co_return messages.front().seq;
}

platform::Async<platform::Bytes> SyncCoordinator::RelayGapsPort::historyPage(std::string machineId,
                                                                             std::string params,
                                                                             SessionCrypto machineCrypto) {
    return engine.computerHistoryPage(std::move(machineId), std::move(params), std::move(machineCrypto));
}

std::optional<SyncRelayGapsPort::FilledRows> SyncCoordinator::RelayGapsPort::commitFilledRows(
    const std::string& sessionId, const std::vector<SessionMessage>& rows, const SessionCrypto& crypto) {
    // Committed synchronously through the gate on the strand, with no page, as live rows are.
    auto current = engine.openTimelines.find(sessionId);
    // A timeline that is not held is merged as an empty one, so `rows` alone can make up the
    // result.
    auto currentRaw = engine.rawTimelines.find(sessionId);
    FilledRows filled;
    filled.merged = mergeTimeline(
        current != engine.openTimelines.end() ? current->second : std::vector<TimelineMessage>{},
        currentRaw != engine.rawTimelines.end() ? currentRaw->second : std::vector<SessionMessage>{}, rows,
        crypto);
    // Without message persistence the merge is still returned, with `committed` not set here, so
    // the rows can be shown although no ids count as stored.
    if (!engine.detailCacheGate->persistsMessages())
        return filled;
    auto items = engine.persistItems(sessionId, rows, filled.merged.timeline, filled.merged.raw);
    try {
        engine.detailCacheGate->commitMessages(sessionId, items, std::nullopt, nowMilliseconds(engine.clock));
    } catch (...) {
        // A failed write gives nullopt instead of an uncommitted result. The merge is dropped and
        // the engine's timelines stay as they were.
        return std::nullopt;
    }
    filled.committed = true;
    filled.committedIDs.reserve(items.size());
    for (const auto& item : items)
        filled.committedIDs.push_back(item.messageID);
    return filled;
}

void SyncCoordinator::RelayGapsPort::storeFilledRows(const std::string& sessionId, FilledRows rows) {
    // Committed ids are added to the earlier ones, but both timelines are replaced whole. The
    // merged copies were built in commitFilledRows, so nothing may change these timelines between
    // the two calls, or that change would be overwritten.
    if (rows.committed) {
        auto& committed = engine.committedMessageIDs[sessionId];
        committed.insert(rows.committedIDs.begin(), rows.committedIDs.end());
    }
    engine.openTimelines.insert_or_assign(sessionId, std::move(rows.merged.timeline));
    engine.rawTimelines.insert_or_assign(sessionId, std::move(rows.merged.raw));
}

void SyncCoordinator::RelayGapsPort::publish() {
    engine.publish();
}

} // namespace zentrova::kit
