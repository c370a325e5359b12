// Holes in a session's relay sequence: noted by the join, the catch-up and a scan, filled from the
// computer's own history with rows numbered inside the hole, and remembered in the ledger once closed.
// While the computer cannot answer, the session waits and the chat shows a marker row per gap.

#include "kit/SyncEngine/SyncRelayGaps.hpp"

#include "kit/Sync/RelayGapLedger.hpp"
#include "kit/Sync/RelayHistoryFailure.hpp"
#include "kit/Sync/RelayHistoryJSON.hpp"
#include "kit/Sync/RelayHistoryMaterializer.hpp"
#include "kit/SyncEngine/SyncHistoryPages.hpp"
#include "kit/SyncEngine/SyncTaskHandles.hpp"

#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace zentrova::kit {

namespace {

// Tells rows the fill made from rows the relay delivered. The id prefix is the mark, since both
// kinds carry a sequence number.
bool isMaterializedRow(const SessionMessage& row) {
    return row.id.starts_with(SyncRelayGaps::materializedPrefix);
}

// Filled rows are left out because their numbers lie inside a hole: counted as relay rows, they
// would split it into smaller holes with other keys. Rows without a positive number have no place
// in the relay sequence.
bool isRelayRow(const SessionMessage& row) {
    return row.seq > 0 && !isMaterializedRow(row);
}

// The result points into `rows`, so it is valid just as long as that vector is unchanged. Do not
// keep it across an await.
std::vector<const SessionMessage*> inTimelineOrder(const std::vector<SessionMessage>& rows) {
    std::vector<const SessionMessage*> ordered;
    ordered.reserve(rows.size());
    for (const auto& row : rows)
        ordered.push_back(&row);
    // Stable, so rows that share a number stay in their stored order.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const SessionMessage* a, const SessionMessage* b) { return a->seq < b->seq; });
    return ordered;
}

} // namespace

// `ledger` may be null. Closed gaps are then not remembered, and the same hole can be noted again.
SyncRelayGaps::SyncRelayGaps(Dependencies dependencies, Limits bounds)
    : port(dependencies.port)
    , actor(dependencies.strand)
    , ledger(std::move(dependencies.ledger))
    , limits(bounds) {}

// The maps and sets here have no lock. The strand keeps them consistent, but other strand work can
// change them at a co_await, so state read before one must be looked up again after it.
void SyncRelayGaps::assertOnStrand() const {
    sync_tasks::requireStrand(actor, "relay gaps");
}

// The time the message itself carries, used to compare a row with the computer's history records.
// Falls back to the row's `createdAt` when the row does not decrypt to an object or holds no
// readable time.
std::int64_t SyncRelayGaps::rowTime(const SessionMessage& row, const SessionCrypto& crypto) {
    auto object = sync_history::decryptedJSON(row, crypto);
    if (!object || !object->is_object())
        return row.createdAt;
    // An object under `content` wins even when it has no `time`; `data` is then not looked at and
    // `createdAt` is returned.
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

bool SyncRelayGaps::knows(const std::string& sessionId, const std::string& key) const {
    auto known = relayGaps.find(sessionId);
    return known != relayGaps.end() && std::any_of(known->second.begin(), known->second.end(),
                                                   [&](const RelayGap& gap) { return gap.key() == key; });
}

// Registers the hole between two relay numbers and starts filling it. Repeated calls for the same
// pair are harmless: a pair that is closed in the ledger or already noted is dropped.
void SyncRelayGaps::note(const std::string& sessionId, std::int64_t lowerSeq, std::int64_t upperSeq) {
    assertOnStrand();
    if (!RelayGap::isHole(lowerSeq, upperSeq))
        return;
    const std::string key = RelayGap::key(lowerSeq, upperSeq);
    if (ledger && ledger->isClosed(sessionId, key))
        return;
    if (knows(sessionId, key))
        return;
    // Without the key the times that bound the hole cannot be read. Nothing is remembered, so a
    // later call can note the hole again.
    auto sessionCrypto = port.crypto(sessionId);
    if (!sessionCrypto)
        return;

    // `floor` is the lowest number already taken inside the hole; new rows are numbered downwards
    // from it. With nothing filled yet it starts at the upper edge.
    RelayGap gap;
    gap.lowerSeq = lowerSeq;
    gap.upperSeq = upperSeq;
    gap.floor = upperSeq;
    if (const auto* raw = port.rawTimeline(sessionId)) {
        const auto ordered = inTimelineOrder(*raw);
        const SessionMessage* below = nullptr;
        const SessionMessage* above = nullptr;
        for (const auto* row : ordered) {
            if (isMaterializedRow(*row)) {
                // Rows left by an earlier fill keep their numbers. For a hole 10 to 20 with filled
                // rows at 17 and 18, the floor becomes 17 and new rows go below that.
                if (row->seq > lowerSeq && row->seq < upperSeq)
                    gap.floor = std::min(gap.floor, row->seq);
                continue;
            }
            if (!isRelayRow(*row))
                continue;
            // Rows come in ascending order, so the last match is the nearest row below the hole,
            // while the first match at or above `upperSeq` is the nearest one above.
            if (row->seq <= lowerSeq)
                below = row;
            if (row->seq >= upperSeq && !above)
                above = row;
        }
        if (below)
            gap.lowerTime = rowTime(*below, *sessionCrypto);
        if (above)
            gap.upperTime = rowTime(*above, *sessionCrypto);
    }
    relayGaps[sessionId].push_back(std::move(gap));
    scheduleFill(sessionId);
    port.publish();
}

// Looks for holes between neighbouring relay rows and asks the relay whether each is real, since
// rows may be absent here that the relay still has.
platform::Async<void> SyncRelayGaps::scan(std::string sessionId) {
    assertOnStrand();
    // Inserted before the first await, so a second scan that starts meanwhile returns at once.
    if (!relayGapScanned.insert(sessionId).second)
        co_return;
    // Numbers are copied out because the timeline may change while the relay is asked.
    std::vector<std::int64_t> seqs;
    if (const auto* raw = port.rawTimeline(sessionId))
        for (const auto* row : inTimelineOrder(*raw))
            if (isRelayRow(*row))
                seqs.push_back(row->seq);

    int requests = 0;
    bool checkFailed = false;
    // Holes beyond `limits.scanRequests` are not checked in this scan.
    for (std::size_t i = 0; i + 1 < seqs.size() && requests < limits.scanRequests; ++i) {
        const std::int64_t a = seqs[i];
        const std::int64_t b = seqs[i + 1];
        if (!RelayGap::isHole(a, b))
            continue;
        if (knows(sessionId, RelayGap::key(a, b)))
            continue;
        ++requests;
        std::optional<std::int64_t> next;
        bool checked = false;
        try {
            next = co_await port.firstSequenceAfter(sessionId, a);
            checked = true;
        } catch (...) {
            // Only this hole goes unchecked; the failed check makes the session scan again next time.
            checkFailed = true;
        }
        if (co_await platform::taskCancelled())
            break;
        if (!checked)
            continue;
        // With rows 10 and 20, an answer of 20 means the relay has nothing between them, so the
        // hole is noted. An answer of 14 means the relay can still deliver the rows, and no answer
        // proves nothing; neither is noted.
        if (next && *next >= b)
            note(sessionId, a, b);
    }
    // A scan whose check could not be made does not count: the next catch-up or join scans again.
    if (checkFailed)
        relayGapScanned.erase(sessionId);
}

// Runs at most one fill per session. A gap noted while a fill runs needs no task of its own,
// because the fill reads the list again before each page.
void SyncRelayGaps::scheduleFill(const std::string& sessionId) {
    assertOnStrand();
    if (relayGapTasks.contains(sessionId))
        return;
    auto gaps = relayGaps.find(sessionId);
    if (gaps == relayGaps.end() || gaps->second.empty())
        return;
    // The body takes the engine weakly and ends without touching `this` when the engine is gone.
    std::weak_ptr<void> weak = port.owner();
    std::function<platform::Async<void>()> body = [this, weak, sessionId]() -> platform::Async<void> {
        auto engine = weak.lock();
        if (!engine)
            co_return;
        co_await fill(sessionId);
        // A cancelled task was already removed by whoever cancelled it, maybe for a newer one.
        if (!(co_await platform::taskCancelled()))
            relayGapTasks.erase(sessionId);
    };
    // The task keeps the engine alive while it runs; `stop()` cancels it.
    relayGapTasks.insert_or_assign(
        sessionId,
        platform::Runtime::spawn(actor.strand(),
                                 [keep = port.owner().lock(),
                                  body = std::move(body)]() -> platform::Async<void> { co_await body(); }));
}

void SyncRelayGaps::scheduleAllFills() {
    assertOnStrand();
    // The ids are copied so that the loop does not walk `relayGaps` while fills are being started.
    std::vector<std::string> sessions;
    for (const auto& [sessionId, gaps] : relayGaps)
        sessions.push_back(sessionId);
    for (const auto& sessionId : sessions)
        scheduleFill(sessionId);
}

// Works through the session's gaps from the front, one history page per pass. It ends when no gap
// is left, the page limit is reached, the computer cannot answer, a store fails or the task is
// cancelled. Gaps that remain keep their progress for the next fill.
platform::Async<void> SyncRelayGaps::fill(std::string sessionId) {
    assertOnStrand();
    auto sessionCrypto = port.crypto(sessionId);
    if (!sessionCrypto)
        co_return;
    // Publishes just on the change to waiting, so repeated failed fills do not redraw the chat.
    auto wait = [this, &sessionId] {
        if (relayGapWaiting.insert(sessionId).second)
            port.publish();
    };
    const auto machineId = port.sessionMachine(sessionId);
    if (!machineId) {
        wait();
        co_return;
    }
    const auto machineCrypto = port.activeMachineCrypto(*machineId);
    if (!machineCrypto) {
        wait();
        co_return;
    }
    const SessionCrypto computerCrypto = *machineCrypto;

    // What the timeline already shows: ids of filled rows, and the keys by which a history record
    // is recognised as a message that is present. `fetchPage` adds to `synthetic` as it makes
    // rows.
    std::set<std::string> synthetic;
    RelayHistoryKnownKeys known;
    if (const auto* raw = port.rawTimeline(sessionId))
        for (const auto& row : *raw) {
            if (isMaterializedRow(row))
                synthetic.insert(row.id);
            auto object = sync_history::decryptedJSON(row, *sessionCrypto);
            const platform::Json* decrypted = object && object->is_object() ? &*object : nullptr;
            known.merge(RelayHistoryKnownKeys::keys(decrypted, row.localId, false, std::nullopt));
        }

    if (co_await platform::taskCancelled())
        co_return;
    for (int pass = 0; pass < limits.fillPages; ++pass) {
        auto gaps = relayGaps.find(sessionId);
        if (gaps == relayGaps.end() || gaps->second.empty())
            break;
        // A copy, because the list can change during the await. It is written back by key on
        // progress alone; after a wait or a failed store the changes are dropped, and the next
        // fill asks for the same page with the old floor and seen ids.
        RelayGap gap = gaps->second.front();
        const auto outcome =
            co_await fetchPage(sessionId, gap, *sessionCrypto, *machineId, computerCrypto, known, synthetic);
        if (co_await platform::taskCancelled())
            break;
        const std::string key = gap.key();
        bool stop = false;
        switch (outcome) {
        case PageOutcome::progress: {
            auto& list = relayGaps[sessionId];
            for (auto& stored : list)
                if (stored.key() == key)
                    stored = gap;
            // The computer answered, so the marker rows go even though the gap is still open.
            if (relayGapWaiting.erase(sessionId) > 0)
                port.publish();
            break;
        }
        case PageOutcome::closed: {
            // Recorded so that `note` ignores this hole from now on, including after its gap has
            // left the list.
            if (ledger)
                ledger->close(sessionId, key);
            if (auto list = relayGaps.find(sessionId); list != relayGaps.end()) {
                std::erase_if(list->second, [&](const RelayGap& stored) { return stored.key() == key; });
                if (list->second.empty())
                    relayGaps.erase(list);
            }
            relayGapWaiting.erase(sessionId);
            port.publish();
            break;
        }
        case PageOutcome::waiting:
            wait();
            stop = true;
            break;
        // No waiting state here: the computer did answer, so no marker is shown for it. The gap
        // stays noted for a later fill.
        case PageOutcome::storeFailed:
            stop = true;
            break;
        }
        if (stop || co_await platform::taskCancelled())
            break;
    }
}

// Fetches one page of the computer's history, turns the records that belong in the hole into rows
// and stores them. `gap`, `known` and `synthetic` are references into the caller's frame, so the
// caller must await this at once.
platform::Async<SyncRelayGaps::PageOutcome>
SyncRelayGaps::fetchPage(std::string sessionId, RelayGap& gap, SessionCrypto sessionCrypto,
                         std::string machineId, SessionCrypto machineCrypto,
                         const RelayHistoryKnownKeys& known, std::set<std::string>& synthetic) {
    assertOnStrand();
    RelayHistoryPage page;
    try {
        page = co_await sync_history::fetchPage(port, machineId, machineCrypto, sessionId, gap.beforeCursor);
    } catch (const RelayHistoryFailure& failure) {
        // A permanent failure closes the gap, as asking again would not help; other failures leave
        // it waiting.
        co_return failure.isPermanent() ? PageOutcome::closed : PageOutcome::waiting;
    } catch (...) {
        co_return PageOutcome::waiting;
    }
    if (co_await platform::taskCancelled() || !port.stillUses(sessionCrypto, sessionId))
        co_return PageOutcome::closed;

    // Kept per session across pages: paging goes backwards, so a tool's result can arrive on an
    // earlier fetched page than the call it belongs to.
    auto& toolResults = relayGapToolResults[sessionId];
    sync_history::collectToolResults(page, toolResults);

    const RelayHistoryMaterializer materializer(sessionCrypto.encryptor());
    std::vector<SessionMessage> collected;
    bool endedEarly = false;
    bool reachedBelow = false;
    // Walks the page from its end, in step with numbers that are handed out downwards.
    for (auto record = page.records.rbegin(); record != page.records.rend(); ++record) {
        const std::int64_t t = record->timeMilliseconds();
        // Both bounds are exclusive. With times 1000 and 5000, a record at 3000 is used, one at
        // 5000 is skipped, and one at 1000 is skipped and shows that paging has reached the row
        // below the hole.
        if (t <= gap.lowerTime) {
            reachedBelow = true;
            continue;
        }
        if (t >= gap.upperTime)
            continue;
        // Skips a record already handled for this gap, already turned into rows, or present in the
        // timeline under its local or native id. Without this the message would appear twice.
        if (gap.seenRecordIds.contains(record->id) ||
            synthetic.contains(RelayHistoryMaterializer::messageId(record->id, 0)) ||
            known.localIds.contains(record->id) || known.nativeIds.contains(record->id))
            continue;
        const auto toolUses = record->toolUseIds();
        if (std::any_of(toolUses.begin(), toolUses.end(),
                        [&](const std::string& id) { return known.callIds.contains(id); }))
            continue;
        // Worked on as a copy and taken over once the whole record fits, so a record is not stored
        // in part.
        std::int64_t floor = gap.floor;
        RelayHistoryMaterializer::ContentBudget budget;
        auto outcome = materializer.materialize(*record, floor, toolResults, budget);
        if (outcome.messages.empty()) {
            // Remembered so that a record without visible content is not materialised again.
            gap.seenRecordIds.insert(record->id);
            continue;
        }
        // The lower edge belongs to a relay row. With `lowerSeq` 10, a floor that comes back as 11
        // is accepted, while 10 ends the fill; rows collected before that are still stored.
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
        // The rows are committed before the open timeline shows them; a refused commit forgets their
        // ids so that the next fill materialises them again.
        auto filled = port.commitFilledRows(sessionId, collected, sessionCrypto);
        if (!filled) {
            for (const auto& message : collected)
                synthetic.erase(message.id);
            co_return PageOutcome::storeFailed;
        }
        if (filled->committed &&
            (co_await platform::taskCancelled() || !port.stillUses(sessionCrypto, sessionId)))
            co_return PageOutcome::closed;
        port.storeFilledRows(sessionId, std::move(*filled));
        port.publish();
    }

    // Closed when the numbers ran out, the row below was reached or the history has nothing older.
    // A cursor that did not move counts as the end too, otherwise the same page would be fetched
    // again and again.
    if (endedEarly || reachedBelow || !page.hasMore || !page.beforeCursor ||
        page.beforeCursor == gap.beforeCursor)
        co_return PageOutcome::closed;
    gap.beforeCursor = page.beforeCursor;
    co_return PageOutcome::progress;
}

std::size_t SyncRelayGaps::count(const std::string& sessionId) const {
    assertOnStrand();
    auto found = relayGaps.find(sessionId);
    return found == relayGaps.end() ? 0 : found->second.size();
}

std::vector<std::string> SyncRelayGaps::waitingSessions() const {
    assertOnStrand();
    return {relayGapWaiting.begin(), relayGapWaiting.end()};
}

// True just when a gap exists as well, which is what lets `withMarkers` and `signature` use `at`
// without a check.
bool SyncRelayGaps::waitingForComputer(const std::string& sessionId) const {
    assertOnStrand();
    if (!relayGapWaiting.contains(sessionId))
        return false;
    auto gaps = relayGaps.find(sessionId);
    return gaps != relayGaps.end() && !gaps->second.empty();
}

std::vector<RawChatMessage> SyncRelayGaps::withMarkers(const std::string& sessionId,
                                                       std::vector<RawChatMessage> rows) const {
    assertOnStrand();
    if (!waitingForComputer(sessionId))
        return rows;
    const auto& gaps = relayGaps.at(sessionId);
    // Fixed before markers are appended, so the search below does not find the marker of another
    // gap.
    const std::size_t relayRows = rows.size();
    for (const auto& gap : gaps) {
        std::int64_t createdAt = 1;
        for (std::size_t i = relayRows; i-- > 0;)
            if (rows[i].seq == gap.lowerSeq) {
                // Places the marker directly behind the last row with the lower number. For a hole
                // 10 to 20 whose row 10 was created at 5000, the marker gets number 10 and time
                // 5001, and so sorts before row 20.
                createdAt = rows[i].createdAt + 1;
                break;
            }
        RawChatMessage marker;
        // Built from the gap's key, so the id stays the same each time the rows are rebuilt.
        marker.id = "kxgap-" + gap.key();
        marker.seq = gap.lowerSeq;
        marker.createdAt = createdAt;
        marker.role = std::string(RawChatMessage::historyGapRole);
        marker.content =
            MessageJSONValue(platform::JsonValue::Object{{"text", std::string(relayGapCaption)}});
        marker.isRelay = false;
        rows.push_back(std::move(marker));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const RawChatMessage& a, const RawChatMessage& b) {
        return a.seq != b.seq ? a.seq < b.seq : a.createdAt < b.createdAt;
    });
    return rows;
}

// Names the gaps that `withMarkers` would show, in the order they were noted; empty when it would
// add none.
std::string SyncRelayGaps::signature(const std::string& sessionId) const {
    assertOnStrand();
    if (!waitingForComputer(sessionId))
        return {};
    std::string joined;
    for (const auto& gap : relayGaps.at(sessionId)) {
        if (!joined.empty())
            joined += ",";
        joined += gap.key();
    }
    return joined;
}

void SyncRelayGaps::forget(const std::set<std::string>& sessionIDs) {
    assertOnStrand();
    for (const auto& id : sessionIDs) {
        // The fill is cancelled before its state is erased, so that it does not carry on for a
        // forgotten session.
        sync_tasks::removeAndCancel(relayGapTasks, id);
        relayGaps.erase(id);
        relayGapWaiting.erase(id);
        relayGapScanned.erase(id);
        relayGapToolResults.erase(id);
    }
    // The closed holes are forgotten too; should the session come back, they can be noted and
    // filled afresh.
    if (ledger)
        ledger->forget(sessionIDs);
}

void SyncRelayGaps::forgetAll() {
    assertOnStrand();
    sync_tasks::cancelAll(relayGapTasks);
    relayGaps.clear();
    relayGapWaiting.clear();
    relayGapScanned.clear();
    relayGapToolResults.clear();
    if (ledger)
        ledger->forgetAll();
}

void SyncRelayGaps::stop() {
    assertOnStrand();
    // A fill would go on calling the computer and writing the detail cache after the engine stopped;
    // it ends here, and its gaps stay noted for the next start.
    sync_tasks::cancelAll(relayGapTasks);
}

} // namespace zentrova::kit
