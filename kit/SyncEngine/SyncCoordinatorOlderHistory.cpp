// Older history of an open timeline, one step per call: the detail cache, the relay below the oldest
// known row, then the computer's own transcript through "kx-history-page", whose records become
// sealed rows numbered below every relay row. Records the timeline already holds are skipped by key.

#include "kit/Sync/RelayCursorPersisting.hpp"
#include "kit/Sync/RelayHistoryCodec.hpp"
#include "kit/Sync/RelayHistoryFailure.hpp"
#include "kit/Sync/RelayHistoryMaterializer.hpp"
#include "kit/Sync/SyncError.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "kit/Wire/MessageQuery.hpp"
#include "platform/runtime/Cancellation.hpp"

#include <boost/asio/this_coro.hpp>

#include <algorithm>

namespace zentrova::kit {

namespace {

platform::Async<bool> olderTaskCancelled() {
    auto state = co_await boost::asio::this_coro::cancellation_state;
    co_return state.cancelled() != boost::asio::cancellation_type::none;
}

std::optional<platform::Json> olderDecryptedJSON(const SessionMessage& row, const SessionCrypto& crypto) {
    try {
        auto bytes = crypto.decryptMessage(row);
        return platform::json::tryParse(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::int64_t> olderSmallestSeq(const std::vector<SessionMessage>& rows) {
    if (rows.empty())
        return std::nullopt;
    return std::min_element(rows.begin(), rows.end(),
                            [](const SessionMessage& a, const SessionMessage& b) { return a.seq < b.seq; })
        ->seq;
}

bool isCodexOrDsh(const std::optional<std::string>& flavor) {
    if (!flavor)
        return false;
    std::string lower = *flavor;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == "codex" || lower == "dsh";
}

} // namespace

platform::Async<bool> SyncCoordinator::loadOlderMessages(std::string sessionId) {
    assertOnStrand();
    scheduleRelayGapFill(sessionId);
    if (co_await loadOlderFromLocalOrServer(sessionId))
        co_return true;
    auto oldest = oldestSequence.find(sessionId);
    auto state = relayHistoryStates.sessions.find(sessionId);
    const bool relayLeft = oldest != oldestSequence.end() && oldest->second > 1;
    const bool pagingLeft = state != relayHistoryStates.sessions.end() && !state->second.exhausted;
    if (relayLeft || pagingLeft)
        co_return co_await fetchOlderComputerHistory(sessionId);
    co_return false;
}

platform::Async<bool> SyncCoordinator::loadOlderFromLocalOrServer(std::string sessionId) {
    assertOnStrand();
    auto found = oldestSequence.find(sessionId);
    if (found == oldestSequence.end() || found->second <= 1)
        co_return false;
    const std::int64_t oldest = found->second;
    auto sessionCrypto = crypto(sessionId);
    if (!sessionCrypto)
        throw SyncError::of(SyncError::Code::sessionUnavailable);
    if (!detailCacheGate->shouldFetch(sessionId))
        co_return false;

    auto mergeOlder = [&](const std::vector<SessionMessage>& rows) {
        auto merged = mergeTimeline(timeline(sessionId),
                                    rawTimelines.contains(sessionId) ? rawTimelines.at(sessionId)
                                                                     : std::vector<SessionMessage>{},
                                    rows, *sessionCrypto);
        const std::int64_t newOldest = olderSmallestSeq(merged.raw).value_or(oldest);
        oldestSequence.insert_or_assign(sessionId, newOldest);
        if (newOldest < 2)
            firstUserTextKnownMissing.erase(sessionId);
        rawTimelines.insert_or_assign(sessionId, merged.raw);
        openTimelines.insert_or_assign(sessionId, merged.timeline);
        return std::pair{newOldest, std::move(merged)};
    };

    auto cached = detailCacheGate->cachedMessages(sessionId, oldest, timelinePageRows);
    if (!cached.empty()) {
        auto [newOldest, merged] = mergeOlder(cached);
        (void)merged;
        co_return newOldest > 1;
    }

    std::optional<MessageQuery> before = MessageQuery::beforeSeq(oldest);
    std::optional<int> limit = timelinePageRows;
    std::optional<std::int64_t> maxBytes = timelinePageBytes;
    auto page = co_await api.messages(sessionId, before, limit, maxBytes);
    if (co_await olderTaskCancelled())
        throw platform::CancellationError();
    if (!stillUses(*sessionCrypto, sessionId) || !openTimelines.contains(sessionId))
        throw SyncError::of(SyncError::Code::sessionUnavailable);
    auto [newOldest, merged] = mergeOlder(page.messages());
    const bool more = page.hasMore() && newOldest < oldest;
    commitDurably(sessionId, page.messages(), merged.timeline, merged.raw, DetailCachePage{more});
    persistMessages(sessionId);
    if (!more)
        olderExhausted.insert(sessionId);
    co_return more;
}

platform::Async<bool> SyncCoordinator::fetchOlderComputerHistory(std::string sessionId) {
    assertOnStrand();
    if (!openTimelines.contains(sessionId) && !rawTimelines.contains(sessionId))
        co_return false;
    PersistedRelayHistoryState::Session state;
    if (auto stored = relayHistoryStates.sessions.find(sessionId);
        stored != relayHistoryStates.sessions.end())
        state = stored->second;
    if (state.exhausted)
        co_return false;
    auto sessionCrypto = crypto(sessionId);
    if (!sessionCrypto)
        co_return false;

    std::optional<std::string> machineId;
    std::optional<std::string> flavor;
    if (auto metadata = sessionMetadata.find(sessionId); metadata != sessionMetadata.end()) {
        machineId = metadata->second.machineId;
        flavor = metadata->second.flavor;
    }
    auto machineCrypto = machineId ? machineCryptos.find(*machineId) : machineCryptos.end();
    auto machine = machineId ? machineRecords.find(*machineId) : machineRecords.end();
    if (!machineId || machineCrypto == machineCryptos.end() || machine == machineRecords.end() ||
        !machine->second.active) {
        relayHistoryWaiting.insert(sessionId);
        co_return false;
    }
    relayHistoryWaiting.erase(sessionId);
    const auto computerEncryptor = machineCrypto->second.encryptor();
    const std::string computer = *machineId;

    auto saveStates = [this] {
        if (relayCursorStore)
            relayCursorStore->saveHistoryState(relayHistoryStates);
    };

    RelayHistoryPage page;
    try {
        const auto params = RelayHistoryCodec::pageRequest(
            sessionId, state.beforeCursor, RelayHistoryCodec::pageLimit, RelayHistoryCodec::pageMaxBytes);
        SyncRealtimeTransport::Timeout timeout = std::chrono::duration<double>(RelayHistoryCodec::deadline);
        auto reply = co_await realtime->machineRPC(computer, std::string(RelayHistoryCodec::method), params,
                                                   computerEncryptor, timeout);
        page = RelayHistoryCodec::decodePage(
            std::string_view(reinterpret_cast<const char*>(reply.data()), reply.size()));
    } catch (const RelayHistoryFailure& failure) {
        if (stillUses(*sessionCrypto, sessionId)) {
            if (failure.isPermanent()) {
                state.exhausted = true;
                relayHistoryStates.sessions.insert_or_assign(sessionId, state);
                saveStates();
            } else {
                relayHistoryWaiting.insert(sessionId);
            }
        }
        co_return false;
    } catch (...) {
        if (stillUses(*sessionCrypto, sessionId))
            relayHistoryWaiting.insert(sessionId);
        co_return false;
    }
    if (co_await olderTaskCancelled() || !stillUses(*sessionCrypto, sessionId))
        co_return false;

    const bool countsContent = isCodexOrDsh(flavor);
    const auto& raw =
        rawTimelines.contains(sessionId) ? rawTimelines.at(sessionId) : std::vector<SessionMessage>{};

    // The oldest relay row bounds which records are older than the relay's copy.
    const SessionMessage* floorRow = nullptr;
    for (const auto& row : raw)
        if (row.seq > 0 && (!floorRow || row.seq < floorRow->seq))
            floorRow = &row;
    std::optional<std::int64_t> floorTime;
    std::optional<std::int64_t> contentTimeLimit;
    if (floorRow) {
        floorTime = relayRowTime(*floorRow, *sessionCrypto);
        contentTimeLimit = *floorTime + 60000;
    }

    RelayHistoryKnownKeys known;
    for (const auto& row : raw) {
        auto object = olderDecryptedJSON(row, *sessionCrypto);
        const platform::Json* decrypted = object && object->is_object() ? &*object : nullptr;
        known.merge(RelayHistoryKnownKeys::keys(decrypted, row.localId, row.seq > 0 && countsContent,
                                                contentTimeLimit));
    }

    auto& toolResults = relayHistoryToolResults[sessionId];
    for (const auto& record : page.records)
        if (record.kind == "raw" && record.body.is_object())
            for (auto& [id, result] : RelayHistoryMaterializer::toolResults(record.body))
                toolResults.emplace(id, std::move(result));

    RelayHistoryMaterializer::ContentBudget budget;
    for (const auto& [key, count] : known.contentCounts) {
        std::int64_t consumed = 0;
        if (state.contentConsumed)
            if (auto spent = state.contentConsumed->find(key); spent != state.contentConsumed->end())
                consumed = spent->second;
        if (count - consumed > 0)
            budget.emplace(key, count - consumed);
    }
    const auto budgetBefore = budget;

    const std::set<std::string> consumedIds(state.recordIds.begin(), state.recordIds.end());
    const RelayHistoryMaterializer materializer(sessionCrypto->encryptor());
    std::vector<SessionMessage> collected;
    std::vector<std::string> remembered;
    for (auto record = page.records.rbegin(); record != page.records.rend(); ++record) {
        if (consumedIds.contains(record->id) || known.localIds.contains(record->id) ||
            known.nativeIds.contains(record->id))
            continue;
        const auto toolUses = record->toolUseIds();
        if (std::any_of(toolUses.begin(), toolUses.end(),
                        [&](const std::string& id) { return known.callIds.contains(id); }))
            continue;
        if (!floorTime || record->timeMilliseconds() < *floorTime) {
            auto outcome = materializer.materialize(*record, state.seqFloor, toolResults, budget);
            for (auto& message : outcome.messages)
                collected.push_back(std::move(message));
        } else if (!budget.empty()) {
            RelayHistoryMaterializer::consumeContent(*record, toolResults, budget);
        }
        remembered.push_back(record->id);
    }

    if (countsContent) {
        std::map<std::string, std::int64_t> consumed =
            state.contentConsumed.value_or(std::map<std::string, std::int64_t>{});
        for (const auto& [key, before] : budgetBefore) {
            auto left = budget.find(key);
            const std::int64_t spent = before - (left != budget.end() ? left->second : 0);
            if (spent >= 1)
                consumed[key] += spent;
        }
        state.contentConsumed = consumed.empty() ? std::nullopt : std::optional(std::move(consumed));
    }

    if (!collected.empty()) {
        auto merged = mergeTimeline(timeline(sessionId), raw, collected, *sessionCrypto);
        if (auto oldest = olderSmallestSeq(merged.raw))
            oldestSequence.insert_or_assign(sessionId, *oldest);
        if (page.hasMore) {
            firstUserTextKnownMissing.insert(sessionId);
        } else {
            firstUserTextKnownMissing.erase(sessionId);
            firstUserTexts.erase(sessionId);
        }
        rawTimelines.insert_or_assign(sessionId, merged.raw);
        openTimelines.insert_or_assign(sessionId, merged.timeline);
        persistMessages(sessionId);
        commitDurably(sessionId, collected, merged.timeline, merged.raw, DetailCachePage{page.hasMore});
    }

    if (page.beforeCursor)
        state.beforeCursor = page.beforeCursor;
    state.hasMore = page.hasMore;
    if (!page.hasMore)
        state.exhausted = true;
    state.recordIds.insert(state.recordIds.end(), remembered.begin(), remembered.end());
    if (state.recordIds.size() > PersistedRelayHistoryState::recordIdsCap)
        state.recordIds.erase(state.recordIds.begin(),
                              state.recordIds.end() -
                                  static_cast<std::ptrdiff_t>(PersistedRelayHistoryState::recordIdsCap));
    relayHistoryStates.sessions.insert_or_assign(sessionId, state);
    saveStates();
    publish();
    co_return !collected.empty() || page.hasMore;
}

bool SyncCoordinator::computerHistoryMayHaveMore(const std::string& sessionId) {
    assertOnStrand();
    auto oldest = oldestSequence.find(sessionId);
    if (oldest == oldestSequence.end() || oldest->second <= 1)
        return false;
    if (auto state = relayHistoryStates.sessions.find(sessionId); state != relayHistoryStates.sessions.end())
        return !state->second.exhausted;
    auto metadata = sessionMetadata.find(sessionId);
    return metadata != sessionMetadata.end() && metadata->second.machineId.has_value();
}

bool SyncCoordinator::hasOlderMessages(const std::string& sessionId) {
    assertOnStrand();
    auto oldest = oldestSequence.find(sessionId);
    if (oldest == oldestSequence.end() || oldest->second <= 1)
        return false;
    if (computerHistoryMayHaveMore(sessionId))
        return true;
    return !olderExhausted.contains(sessionId);
}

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

bool SyncCoordinator::olderHistoryWaitingForComputer(const std::string& sessionId) {
    assertOnStrand();
    return relayHistoryWaiting.contains(sessionId) && computerHistoryMayHaveMore(sessionId);
}

} // namespace zentrova::kit
