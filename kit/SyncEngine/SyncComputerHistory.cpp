// One page at a time of the computer's own transcript below an open timeline, through
// "kx-history-page": records the timeline already holds are skipped by key, the rest become sealed rows
// numbered below every relay row.

#include "kit/SyncEngine/SyncComputerHistory.hpp"

#include "kit/Sync/RelayHistoryFailure.hpp"
#include "kit/Sync/RelayHistoryKnownKeys.hpp"
#include "kit/Sync/RelayHistoryMaterializer.hpp"
#include "kit/SyncEngine/SyncHistoryPages.hpp"
#include "kit/SyncEngine/SyncRelayGaps.hpp"
#include "kit/SyncEngine/SyncTaskHandles.hpp"

#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace zentrova::kit {

namespace {

bool isCodexOrDsh(const std::optional<std::string>& flavor) {
    if (!flavor)
        return false;
    std::string lower = *flavor;
    // The unsigned char parameter keeps tolower defined for bytes above 127.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == "codex" || lower == "dsh";
}

} // namespace

SyncComputerHistory::SyncComputerHistory(Dependencies dependencies)
    : port(dependencies.port)
    , actor(dependencies.strand) {}

void SyncComputerHistory::assertOnStrand() const {
    sync_tasks::requireStrand(actor, "computer history");
}

void SyncComputerHistory::restore(PersistedRelayHistoryState state) {
    relayHistoryStates = std::move(state);
}

// Checks what it needs, fetches one page, picks the records the timeline lacks and stores the new
// paging position. The position is worked on as a local copy, so an early return leaves the stored
// one as it was, except after a permanent failure.
platform::Async<bool> SyncComputerHistory::fetchOlder(std::string sessionId) {
    assertOnStrand();
    if (!port.hasTimeline(sessionId))
        co_return false;
    PersistedRelayHistoryState::Session state;
    if (auto stored = relayHistoryStates.sessions.find(sessionId);
        stored != relayHistoryStates.sessions.end())
        state = stored->second;
    if (state.exhausted)
        co_return false;
    auto sessionCrypto = port.crypto(sessionId);
    if (!sessionCrypto)
        co_return false;

    const auto origin = port.sessionOrigin(sessionId);
    const auto machineCrypto = origin.machineId ? port.activeMachineCrypto(*origin.machineId) : std::nullopt;
    if (!machineCrypto) {
        // A missing key for the computer does not end the history: the mark lists the session in
        // waitingSessions, and a later call removes it once the key is there.
        relayHistoryWaiting.insert(sessionId);
        co_return false;
    }
    relayHistoryWaiting.erase(sessionId);
    const SessionCrypto computerCrypto = *machineCrypto;
    const std::string computer = *origin.machineId;

    RelayHistoryPage page;
    try {
        page =
            co_await sync_history::fetchPage(port, computer, computerCrypto, sessionId, state.beforeCursor);
    } catch (const RelayHistoryFailure& failure) {
        // The session or its key may have changed during the wait; the failure then says nothing
        // about the present state and is not recorded.
        if (port.stillUses(*sessionCrypto, sessionId)) {
            // A permanent failure closes the history and is saved. Any other leaves the cursor
            // alone, so the next call asks for the same page.
            if (failure.isPermanent()) {
                state.exhausted = true;
                relayHistoryStates.sessions.insert_or_assign(sessionId, state);
                save();
            } else {
                relayHistoryWaiting.insert(sessionId);
            }
        }
        co_return false;
    } catch (...) {
        if (port.stillUses(*sessionCrypto, sessionId))
            relayHistoryWaiting.insert(sessionId);
        co_return false;
    }
    // Nothing below suspends, so the raw rows and the tool results are used before another task on
    // the strand can change them.
    if (co_await platform::taskCancelled() || !port.stillUses(*sessionCrypto, sessionId))
        co_return false;

    const bool countsContent = isCodexOrDsh(origin.flavor);
    static const std::vector<SessionMessage> noRows;
    const auto* rawRows = port.rawTimeline(sessionId);
    const auto& raw = rawRows ? *rawRows : noRows;

    // The oldest relay row bounds which records are older than the relay's copy.
    const SessionMessage* floorRow = nullptr;
    // Rows with a seq of 0 or less do not set the floor: of -2, 0, 7 and 9 the row with 7 is
    // taken.
    for (const auto& row : raw)
        if (row.seq > 0 && (!floorRow || row.seq < floorRow->seq))
            floorRow = &row;
    std::optional<std::int64_t> floorTime;
    std::optional<std::int64_t> contentTimeLimit;
    if (floorRow) {
        floorTime = SyncRelayGaps::rowTime(*floorRow, *sessionCrypto);
        // One minute past the floor: a floor of 1000000 ms gives 1060000.
        contentTimeLimit = *floorTime + 60000;
    }

    RelayHistoryKnownKeys known;
    for (const auto& row : raw) {
        auto object = sync_history::decryptedJSON(row, *sessionCrypto);
        const platform::Json* decrypted = object && object->is_object() ? &*object : nullptr;
        // Each row can give keys, even one that did not decrypt to an object, through its localId.
        // Content is counted just for rows with a positive seq in the two flavors.
        known.merge(RelayHistoryKnownKeys::keys(decrypted, row.localId, row.seq > 0 && countsContent,
                                                contentTimeLimit));
    }

    // Kept from page to page: paging goes back in time, so a tool's result can arrive on a page
    // fetched before the one with its call.
    auto& toolResults = relayHistoryToolResults[sessionId];
    sync_history::collectToolResults(page, toolResults);

    // How many records may still be matched by content: the copies in the timeline less those
    // spent on earlier pages. With 3 known and 1 spent the budget is 2; a key with none left is
    // not entered.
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
    // Runs from the last record of the page to the first, so where records share a content key the
    // later ones spend the budget first.
    for (auto record = page.records.rbegin(); record != page.records.rend(); ++record) {
        if (consumedIds.contains(record->id) || known.localIds.contains(record->id) ||
            known.nativeIds.contains(record->id))
            continue;
        const auto toolUses = record->toolUseIds();
        if (std::any_of(toolUses.begin(), toolUses.end(),
                        [&](const std::string& id) { return known.callIds.contains(id); }))
            continue;
        // A record older than the floor may become rows, and without a floor each one may. From
        // the floor on, the relay has its own copy, so the record only spends budget: with a floor
        // of 5000, 4999 is materialized and 5000 is not.
        if (!floorTime || record->timeMilliseconds() < *floorTime) {
            auto outcome = materializer.materialize(*record, state.seqFloor, toolResults, budget);
            for (auto& message : outcome.messages)
                collected.push_back(std::move(message));
        } else if (!budget.empty()) {
            RelayHistoryMaterializer::consumeContent(*record, toolResults, budget);
        }
        // Remembered even when it gave no row, so a page that brings it again does not spend
        // budget twice.
        remembered.push_back(record->id);
    }

    if (countsContent) {
        std::map<std::string, std::int64_t> consumed =
            state.contentConsumed.value_or(std::map<std::string, std::int64_t>{});
        for (const auto& [key, before] : budgetBefore) {
            auto left = budget.find(key);
            // A key missing from the budget was used up: 2 before and no entry now means 2 spent,
            // which are added to the total of earlier pages.
            const std::int64_t spent = before - (left != budget.end() ? left->second : 0);
            if (spent >= 1)
                consumed[key] += spent;
        }
        state.contentConsumed = consumed.empty() ? std::nullopt : std::optional(std::move(consumed));
    }

    if (!collected.empty())
        port.adoptOlderRows(sessionId, collected, *sessionCrypto, page.hasMore);

    // A page without a cursor keeps the previous one.
    if (page.beforeCursor)
        state.beforeCursor = page.beforeCursor;
    state.hasMore = page.hasMore;
    if (!page.hasMore)
        state.exhausted = true;
    state.recordIds.insert(state.recordIds.end(), remembered.begin(), remembered.end());
    // The ids remembered first go first: a cap of 100 with 130 ids would drop the first 30.
    if (state.recordIds.size() > PersistedRelayHistoryState::recordIdsCap)
        state.recordIds.erase(state.recordIds.begin(),
                              state.recordIds.end() -
                                  static_cast<std::ptrdiff_t>(PersistedRelayHistoryState::recordIdsCap));
    relayHistoryStates.sessions.insert_or_assign(sessionId, state);
    save();
    port.publish();
    // True as well for a page that added no rows while older ones remain, so a caller can go on
    // paging past records already known.
    co_return !collected.empty() || page.hasMore;
}

// The pointer leads into the stored states and must not be used after the entry is removed or the
// states are replaced.
const PersistedRelayHistoryState::Session* SyncComputerHistory::paging(const std::string& sessionId) const {
    assertOnStrand();
    auto state = relayHistoryStates.sessions.find(sessionId);
    return state == relayHistoryStates.sessions.end() ? nullptr : &state->second;
}

bool SyncComputerHistory::waiting(const std::string& sessionId) const {
    assertOnStrand();
    return relayHistoryWaiting.contains(sessionId);
}

std::vector<std::string> SyncComputerHistory::waitingSessions() const {
    assertOnStrand();
    return {relayHistoryWaiting.begin(), relayHistoryWaiting.end()};
}

// Without a stored position the next fetchOlder starts again with no cursor and no remembered ids.
void SyncComputerHistory::reset(const std::string& sessionId) {
    assertOnStrand();
    const bool removed = relayHistoryStates.sessions.erase(sessionId) > 0;
    relayHistoryWaiting.erase(sessionId);
    relayHistoryToolResults.erase(sessionId);
    if (removed)
        save();
}

void SyncComputerHistory::forgetSession(const std::string& sessionId) {
    assertOnStrand();
    relayHistoryWaiting.erase(sessionId);
    relayHistoryToolResults.erase(sessionId);
    relayHistoryStates.sessions.erase(sessionId);
}

// The paging position stays, so the next fetchOlder goes on from the stored cursor; tool results
// are collected anew.
void SyncComputerHistory::forgetDecoded(const std::string& sessionId) {
    assertOnStrand();
    relayHistoryWaiting.erase(sessionId);
    relayHistoryToolResults.erase(sessionId);
}

void SyncComputerHistory::clear() {
    assertOnStrand();
    relayHistoryStates = PersistedRelayHistoryState{};
    relayHistoryWaiting.clear();
    relayHistoryToolResults.clear();
}

// Hands over the states of all sessions, so a change must be in the map before this call.
void SyncComputerHistory::save() {
    assertOnStrand();
    port.saveHistoryState(relayHistoryStates);
}

} // namespace zentrova::kit
