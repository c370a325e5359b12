// Holes in a session's relay sequence: noted by the join, the catch-up and a scan, filled from the
// computer's own history with rows numbered inside the hole, and remembered in the ledger once closed.
// While the computer cannot answer, the session waits and the chat shows a marker row per gap.

#include "kit/Sync/RelayHistoryCodec.hpp"
#include "kit/Sync/RelayHistoryFailure.hpp"
#include "kit/Sync/RelayHistoryJSON.hpp"
#include "kit/Sync/RelayHistoryMaterializer.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "kit/Wire/MessageQuery.hpp"

#include <boost/asio/this_coro.hpp>

#include <algorithm>

namespace zentrova::kit {

namespace {

platform::Async<bool> gapTaskCancelled() {
    auto state = co_await boost::asio::this_coro::cancellation_state;
    co_return state.cancelled() != boost::asio::cancellation_type::none;
}

bool isMaterializedRow(const SessionMessage& row) {
    return row.id.starts_with("kxh-");
}

bool isRelayRow(const SessionMessage& row) {
    return row.seq > 0 && !isMaterializedRow(row);
}

std::vector<const SessionMessage*> inTimelineOrder(const std::vector<SessionMessage>& rows) {
    std::vector<const SessionMessage*> ordered;
    ordered.reserve(rows.size());
    for (const auto& row : rows)
        ordered.push_back(&row);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const SessionMessage* a, const SessionMessage* b) { return a->seq < b->seq; });
    return ordered;
}

/// The decrypted content of a row as JSON; nothing when it does not open or is no JSON.
std::optional<platform::Json> gapDecryptedJSON(const SessionMessage& row, const SessionCrypto& crypto) {
    try {
        auto bytes = crypto.decryptMessage(row);
        return platform::json::tryParse(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (...) {
        return std::nullopt;
    }
}

std::int64_t nowMilliseconds(platform::Clock& clock) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
}

} // namespace

std::int64_t SyncCoordinator::relayRowTime(const SessionMessage& row, const SessionCrypto& crypto) {
    auto object = gapDecryptedJSON(row, crypto);
    if (!object || !object->is_object())
        return row.createdAt;
    const platform::Json* holder = nullptr;
    if (auto content = object->find("content"); content != object->end() && content->is_object())
        holder = &*content;
    else if (auto data = object->find("data"); data != object->end() && data->is_object())
        holder = &*data;
    if (!holder)
        return row.createdAt;
    auto time = holder->find("time");
    if (time == holder->end())
        return row.createdAt;
    return RelayHistoryJSON::int64(&*time).value_or(row.createdAt);
}

void SyncCoordinator::noteServerGap(const std::string& sessionId, std::int64_t lowerSeq,
                                    std::int64_t upperSeq) {
    assertOnStrand();
    if (!RelayGap::isHole(lowerSeq, upperSeq))
        return;
    const std::string key = RelayGap::key(lowerSeq, upperSeq);
    if (relayGapLedger && relayGapLedger->isClosed(sessionId, key))
        return;
    if (auto known = relayGaps.find(sessionId); known != relayGaps.end())
        if (std::any_of(known->second.begin(), known->second.end(),
                        [&](const RelayGap& gap) { return gap.key() == key; }))
            return;
    auto sessionCrypto = crypto(sessionId);
    if (!sessionCrypto)
        return;

    RelayGap gap;
    gap.lowerSeq = lowerSeq;
    gap.upperSeq = upperSeq;
    gap.floor = upperSeq;
    if (auto raw = rawTimelines.find(sessionId); raw != rawTimelines.end()) {
        const auto ordered = inTimelineOrder(raw->second);
        const SessionMessage* below = nullptr;
        const SessionMessage* above = nullptr;
        for (const auto* row : ordered) {
            if (isMaterializedRow(*row)) {
                if (row->seq > lowerSeq && row->seq < upperSeq)
                    gap.floor = std::min(gap.floor, row->seq);
                continue;
            }
            if (!isRelayRow(*row))
                continue;
            if (row->seq <= lowerSeq)
                below = row;
            if (row->seq >= upperSeq && !above)
                above = row;
        }
        if (below)
            gap.lowerTime = relayRowTime(*below, *sessionCrypto);
        if (above)
            gap.upperTime = relayRowTime(*above, *sessionCrypto);
    }
    relayGaps[sessionId].push_back(std::move(gap));
    scheduleRelayGapFill(sessionId);
    publish();
}

platform::Async<void> SyncCoordinator::scanRelayGaps(std::string sessionId) {
    assertOnStrand();
    if (!relayGapScanned.insert(sessionId).second)
        co_return;
    std::vector<std::int64_t> seqs;
    if (auto raw = rawTimelines.find(sessionId); raw != rawTimelines.end())
        for (const auto* row : inTimelineOrder(raw->second))
            if (isRelayRow(*row))
                seqs.push_back(row->seq);

    int requests = 0;
    bool checkFailed = false;
    for (std::size_t i = 0; i + 1 < seqs.size() && requests < gapScanRequestLimit; ++i) {
        const std::int64_t a = seqs[i];
        const std::int64_t b = seqs[i + 1];
        if (!RelayGap::isHole(a, b))
            continue;
        const std::string key = RelayGap::key(a, b);
        if (auto known = relayGaps.find(sessionId); known != relayGaps.end())
            if (std::any_of(known->second.begin(), known->second.end(),
                            [&](const RelayGap& gap) { return gap.key() == key; }))
                continue;
        ++requests;
        std::optional<MessagePage> page;
        try {
            std::optional<MessageQuery> query = MessageQuery::afterSeq(a);
            std::optional<int> limit = 1;
            std::optional<std::int64_t> noByteLimit;
            page = co_await api.messages(sessionId, query, limit, noByteLimit);
        } catch (...) {
            // Only this hole goes unchecked; the failed check makes the session scan again next time.
            checkFailed = true;
        }
        if (co_await gapTaskCancelled())
            break;
        if (!page)
            continue;
        const auto& messages = page->messages();
        if (!messages.empty() && messages.front().seq >= b)
            noteServerGap(sessionId, a, b);
    }
    // A scan whose check could not be made does not count: the next catch-up or join scans again.
    if (checkFailed)
        relayGapScanned.erase(sessionId);
}

void SyncCoordinator::scheduleRelayGapFill(const std::string& sessionId) {
    assertOnStrand();
    if (relayGapTasks.contains(sessionId))
        return;
    auto gaps = relayGaps.find(sessionId);
    if (gaps == relayGaps.end() || gaps->second.empty())
        return;
    std::weak_ptr<SyncCoordinator> weak = weak_from_this();
    relayGapTasks.insert_or_assign(sessionId, spawn([weak, sessionId]() -> platform::Async<void> {
                                       auto self = weak.lock();
                                       if (!self)
                                           co_return;
                                       co_await self->fillRelayGaps(sessionId);
                                       // A cancelled task was already removed by whoever cancelled it, maybe
                                       // for a newer one.
                                       if (!(co_await gapTaskCancelled()))
                                           self->relayGapTasks.erase(sessionId);
                                   }));
}

platform::Async<void> SyncCoordinator::fillRelayGaps(std::string sessionId) {
    assertOnStrand();
    auto sessionCrypto = crypto(sessionId);
    if (!sessionCrypto)
        co_return;
    auto wait = [this, &sessionId] {
        if (relayGapWaiting.insert(sessionId).second)
            publish();
    };
    std::optional<std::string> machineId;
    if (auto metadata = sessionMetadata.find(sessionId); metadata != sessionMetadata.end())
        machineId = metadata->second.machineId;
    if (!machineId) {
        wait();
        co_return;
    }
    auto machineCrypto = machineCryptos.find(*machineId);
    auto machine = machineRecords.find(*machineId);
    if (machineCrypto == machineCryptos.end() || machine == machineRecords.end() || !machine->second.active) {
        wait();
        co_return;
    }
    const SessionCrypto computerCrypto = machineCrypto->second;

    std::set<std::string> synthetic;
    RelayHistoryKnownKeys known;
    if (auto raw = rawTimelines.find(sessionId); raw != rawTimelines.end())
        for (const auto& row : raw->second) {
            if (isMaterializedRow(row))
                synthetic.insert(row.id);
            auto object = gapDecryptedJSON(row, *sessionCrypto);
            const platform::Json* decrypted = object && object->is_object() ? &*object : nullptr;
            known.merge(RelayHistoryKnownKeys::keys(decrypted, row.localId, false, std::nullopt));
        }

    if (co_await gapTaskCancelled())
        co_return;
    for (int pass = 0; pass < gapFillPageLimit; ++pass) {
        auto gaps = relayGaps.find(sessionId);
        if (gaps == relayGaps.end() || gaps->second.empty())
            break;
        RelayGap gap = gaps->second.front();
        const auto outcome = co_await fetchRelayGapPage(sessionId, gap, *sessionCrypto, *machineId,
                                                        computerCrypto, known, synthetic);
        if (co_await gapTaskCancelled())
            break;
        const std::string key = gap.key();
        bool stop = false;
        switch (outcome) {
        case RelayGapPageOutcome::progress: {
            auto& list = relayGaps[sessionId];
            for (auto& stored : list)
                if (stored.key() == key)
                    stored = gap;
            if (relayGapWaiting.erase(sessionId) > 0)
                publish();
            break;
        }
        case RelayGapPageOutcome::closed: {
            if (relayGapLedger)
                relayGapLedger->close(sessionId, key);
            if (auto list = relayGaps.find(sessionId); list != relayGaps.end()) {
                std::erase_if(list->second, [&](const RelayGap& stored) { return stored.key() == key; });
                if (list->second.empty())
                    relayGaps.erase(list);
            }
            relayGapWaiting.erase(sessionId);
            publish();
            break;
        }
        case RelayGapPageOutcome::waiting:
            wait();
            stop = true;
            break;
        case RelayGapPageOutcome::storeFailed:
            stop = true;
            break;
        }
        if (stop || co_await gapTaskCancelled())
            break;
    }
}

platform::Async<SyncCoordinator::RelayGapPageOutcome>
SyncCoordinator::fetchRelayGapPage(std::string sessionId, RelayGap& gap, SessionCrypto sessionCrypto,
                                   std::string machineId, SessionCrypto machineCrypto,
                                   const RelayHistoryKnownKeys& known, std::set<std::string>& synthetic) {
    assertOnStrand();
    RelayHistoryPage page;
    try {
        const auto params = RelayHistoryCodec::pageRequest(
            sessionId, gap.beforeCursor, RelayHistoryCodec::pageLimit, RelayHistoryCodec::pageMaxBytes);
        SyncRealtimeTransport::Timeout timeout = std::chrono::duration<double>(RelayHistoryCodec::deadline);
        auto reply = co_await realtime->machineRPC(machineId, std::string(RelayHistoryCodec::method), params,
                                                   machineCrypto.encryptor(), timeout);
        page = RelayHistoryCodec::decodePage(
            std::string_view(reinterpret_cast<const char*>(reply.data()), reply.size()));
    } catch (const RelayHistoryFailure& failure) {
        co_return failure.isPermanent() ? RelayGapPageOutcome::closed : RelayGapPageOutcome::waiting;
    } catch (...) {
        co_return RelayGapPageOutcome::waiting;
    }
    if (co_await gapTaskCancelled() || !stillUses(sessionCrypto, sessionId))
        co_return RelayGapPageOutcome::closed;

    auto& toolResults = relayGapToolResults[sessionId];
    for (const auto& record : page.records)
        if (record.kind == "raw" && record.body.is_object())
            for (auto& [id, result] : RelayHistoryMaterializer::toolResults(record.body))
                toolResults.emplace(id, std::move(result));

    const RelayHistoryMaterializer materializer(sessionCrypto.encryptor());
    std::vector<SessionMessage> collected;
    bool endedEarly = false;
    bool reachedBelow = false;
    for (auto record = page.records.rbegin(); record != page.records.rend(); ++record) {
        const std::int64_t t = record->timeMilliseconds();
        if (t <= gap.lowerTime) {
            reachedBelow = true;
            continue;
        }
        if (t >= gap.upperTime)
            continue;
        if (gap.seenRecordIds.contains(record->id) ||
            synthetic.contains(RelayHistoryMaterializer::messageId(record->id, 0)) ||
            known.localIds.contains(record->id) || known.nativeIds.contains(record->id))
            continue;
        const auto toolUses = record->toolUseIds();
        if (std::any_of(toolUses.begin(), toolUses.end(),
                        [&](const std::string& id) { return known.callIds.contains(id); }))
            continue;
        std::int64_t floor = gap.floor;
        RelayHistoryMaterializer::ContentBudget budget;
        auto outcome = materializer.materialize(*record, floor, toolResults, budget);
        if (outcome.messages.empty()) {
            gap.seenRecordIds.insert(record->id);
            continue;
        }
        if (gap.lowerSeq >= floor) {
            // The hole has no numbers left for this record.
            endedEarly = true;
            break;
        }
        gap.floor = floor;
        gap.seenRecordIds.insert(record->id);
        for (auto& message : outcome.messages) {
            synthetic.insert(message.id);
            collected.push_back(std::move(message));
        }
    }

    if (!collected.empty()) {
        auto current = openTimelines.find(sessionId);
        auto currentRaw = rawTimelines.find(sessionId);
        auto merged = mergeTimeline(
            current != openTimelines.end() ? current->second : std::vector<TimelineMessage>{},
            currentRaw != rawTimelines.end() ? currentRaw->second : std::vector<SessionMessage>{}, collected,
            sessionCrypto);
        if (detailCacheGate->persistsMessages()) {
            auto items = persistItems(sessionId, collected, merged.timeline, merged.raw);
            try {
                detailCacheGate->commitMessages(sessionId, items, std::nullopt, nowMilliseconds(clock));
            } catch (...) {
                for (const auto& message : collected)
                    synthetic.erase(message.id);
                co_return RelayGapPageOutcome::storeFailed;
            }
            if (co_await gapTaskCancelled() || !stillUses(sessionCrypto, sessionId))
                co_return RelayGapPageOutcome::closed;
            auto& committed = committedMessageIDs[sessionId];
            for (const auto& item : items)
                committed.insert(item.messageID);
        }
        openTimelines.insert_or_assign(sessionId, std::move(merged.timeline));
        rawTimelines.insert_or_assign(sessionId, std::move(merged.raw));
        publish();
    }

    if (endedEarly || reachedBelow || !page.hasMore || !page.beforeCursor ||
        page.beforeCursor == gap.beforeCursor)
        co_return RelayGapPageOutcome::closed;
    gap.beforeCursor = page.beforeCursor;
    co_return RelayGapPageOutcome::progress;
}

std::string SyncCoordinator::relayGapSignature(const std::string& sessionId) {
    assertOnStrand();
    if (!relayGapWaitingForComputer(sessionId))
        return {};
    std::string signature;
    for (const auto& gap : relayGaps.at(sessionId)) {
        if (!signature.empty())
            signature += ",";
        signature += gap.key();
    }
    return signature;
}

platform::Async<void> SyncCoordinator::socketMissedMessages(std::string sessionId) {
    assertOnStrand();
    (void)sessionId;
    if (snapshot.connection != SyncConnectionState::connected())
        co_return;
    const Date now = clock.now();
    if (lastSelfHealReconnectAt && now - *lastSelfHealReconnectAt < selfHealReconnectSpacing)
        co_return;
    lastSelfHealReconnectAt = now;
    ++selfHealReconnectCount;
    co_await realtime->requestReconnect(ReconnectTrigger::selfHeal());
}

void SyncCoordinator::resetRelayGapState(const std::set<std::string>& sessionIDs) {
    assertOnStrand();
    for (const auto& id : sessionIDs) {
        if (auto task = relayGapTasks.find(id); task != relayGapTasks.end()) {
            task->second.cancel();
            relayGapTasks.erase(task);
        }
        relayGaps.erase(id);
        relayGapWaiting.erase(id);
        relayGapScanned.erase(id);
        relayGapToolResults.erase(id);
    }
    if (relayGapLedger)
        relayGapLedger->forget(sessionIDs);
}

void SyncCoordinator::resetAllRelayGapState() {
    assertOnStrand();
    for (auto& [id, task] : relayGapTasks)
        task.cancel();
    relayGapTasks.clear();
    relayGaps.clear();
    relayGapWaiting.clear();
    relayGapScanned.clear();
    relayGapToolResults.clear();
    if (relayGapLedger)
        relayGapLedger->forgetAll();
}

void SyncCoordinator::computerCameOnline(const std::string& machineId) {
    assertOnStrand();
    std::vector<std::string> toFlush;
    for (const auto& [sessionId, queued] : sends.records()) {
        if (queued.empty())
            continue;
        const bool mirrored = mirrorComputer(sessionId) == machineId;
        const bool resumesThere =
            std::any_of(queued.begin(), queued.end(),
                        [&](const PersistedOutboxMessage& m) { return m.resumeMachineID == machineId; });
        if (mirrored || resumesThere)
            toFlush.push_back(sessionId);
    }
    for (const auto& sessionId : toFlush) {
        sends.dropBackoff(sessionId);
        flush(sessionId);
    }

    auto onMachine = [&](const std::string& sessionId) {
        auto metadata = sessionMetadata.find(sessionId);
        return metadata != sessionMetadata.end() && metadata->second.machineId == machineId;
    };
    const std::set<std::string> gapWaiting = relayGapWaiting;
    for (const auto& sessionId : gapWaiting)
        if (onMachine(sessionId))
            scheduleRelayGapFill(sessionId);

    std::weak_ptr<SyncCoordinator> weak = weak_from_this();
    for (const auto& sessionId : relayHistoryWaiting) {
        if (!openTimelines.contains(sessionId) || !onMachine(sessionId))
            continue;
        spawn([weak, sessionId]() -> platform::Async<void> {
            if (auto self = weak.lock())
                (void)co_await self->fetchOlderComputerHistory(sessionId);
        });
    }
}

} // namespace zentrova::kit
