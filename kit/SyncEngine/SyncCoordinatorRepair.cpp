// Repair of rows that did not decrypt: the session's record is fetched again and applied when its key
// is newer or provably right (a record that only looks older because of clock skew must open one of
// the newest placeholders), then the pages around the placeholders are fetched again and the rows
// that now open replace them.

#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "kit/SyncEngine/SyncTaskHandles.hpp"
#include "kit/Wire/MessageQuery.hpp"

#include <boost/asio/this_coro.hpp>

#include <algorithm>

namespace zentrova::kit {

namespace {

/// The largest seq a repairable row may carry: below the outbox rows and the largest value.
constexpr std::int64_t repairableSeqCeiling = 9223372036854775805;
// Adding one to this seq would overflow, and repairUnreadableRows needs seq + 1 as the bound of
// its page request.
constexpr std::int64_t largestSeq = 9223372036854775807;
// Bounds the sessions one call for several messages will recheck, and with them the pages it
// fetches, since recheckUnreadableMessages shares out the same number of pages.
constexpr std::size_t repairOwnerLimit = 4;
constexpr int repairSessionPages = 4;
constexpr std::size_t skewProbeRows = 4;

// Leaves out rows with a seq of 0 or less, rows near the top of the range and receipt-only rows.
// The clock-skew check uses the same test, so such rows count neither for nor against a key.
bool inRepairRange(const TimelineMessage& row) {
    return row.seq >= 1 && row.seq <= repairableSeqCeiling && !row.isReceiptOnly &&
           !row.id.starts_with("kxh-");
}

// No target set means every placeholder in range qualifies, while an empty set matches none.
bool isRepairable(const TimelineMessage& row, const std::optional<std::set<std::string>>& targets) {
    return row.isEncryptedPlaceholder && inRepairRange(row) && (!targets || targets->contains(row.id));
}

} // namespace

// Finds which session of the chain shows the message as a placeholder and rechecks that one with a
// single page. If no open timeline or more than one holds it, the owner is unclear and nothing is
// fetched.
platform::Async<void> SyncCoordinator::recheckUnreadableMessage(domain::ConversationChain chain,
                                                                std::string messageID) {
    assertOnStrand();
    if (messageID.empty())
        co_return;
    std::vector<std::string> owners;
    for (const auto& member : chain.memberIDs()) {
        auto open = openTimelines.find(member);
        if (open == openTimelines.end())
            continue;
        if (std::any_of(open->second.begin(), open->second.end(), [&](const TimelineMessage& row) {
                return row.id == messageID && row.isEncryptedPlaceholder;
            }))
            owners.push_back(member);
    }
    if (owners.size() != 1)
        co_return;
    std::optional<std::set<std::string>> targets = std::set<std::string>{messageID};
    co_await recheckSession(owners.front(), targets, 1);
}

// Maps each wanted message to the session that shows it as a repairable placeholder, then rechecks
// up to four sessions in turn, each limited to its own messages.
platform::Async<void> SyncCoordinator::recheckUnreadableMessages(domain::ConversationChain chain,
                                                                 std::vector<std::string> messageIDs) {
    assertOnStrand();
    std::set<std::string> wanted;
    for (const auto& id : messageIDs)
        if (!id.empty())
            wanted.insert(id);
    if (wanted.empty())
        co_return;
    std::map<std::string, std::string> ownerOf;
    std::set<std::string> conflicts;
    for (const auto& member : chain.memberIDs()) {
        auto open = openTimelines.find(member);
        if (open == openTimelines.end())
            continue;
        for (const auto& row : open->second) {
            if (!wanted.contains(row.id) || !isRepairable(row, std::nullopt))
                continue;
            // The first session seen with an id keeps it. The same id in a second session makes
            // the owner ambiguous, so the message is left out altogether; a repeat within one
            // session is harmless.
            auto [owner, added] = ownerOf.emplace(row.id, member);
            if (!added && owner->second != member)
                conflicts.insert(row.id);
        }
    }
    std::vector<std::string> owners;
    std::map<std::string, std::set<std::string>> targets;
    // Walking the list from its end lets the last ids claim the four places first, and the session
    // of the last usable id becomes the first owner, which gets the spare pages below.
    for (auto id = messageIDs.rbegin(); id != messageIDs.rend(); ++id) {
        if (conflicts.contains(*id))
            continue;
        auto owner = ownerOf.find(*id);
        if (owner == ownerOf.end())
            continue;
        const bool listed = std::find(owners.begin(), owners.end(), owner->second) != owners.end();
        if (!listed) {
            // A fifth session is passed over, but the loop goes on, because earlier ids may still
            // belong to a session already chosen.
            if (owners.size() >= repairOwnerLimit)
                continue;
            owners.push_back(owner->second);
        }
        targets[owner->second].insert(*id);
    }
    for (std::size_t i = 0; i < owners.size(); ++i) {
        if (co_await platform::taskCancelled())
            co_return;
        // Keeps the total at four pages whatever the number of owners: one owner gets 4, two get 3
        // and 1, three get 2, 1 and 1, and four get 1 each.
        const int pages = i == 0 ? static_cast<int>(repairOwnerLimit + 1 - owners.size()) : 1;
        std::optional<std::set<std::string>> ownerTargets = targets[owners[i]];
        co_await recheckSession(owners[i], ownerTargets, pages);
    }
}

// Without a message id the placeholders of the whole session are the target, with up to four
// pages; with one, a single page around that message is enough.
platform::Async<void> SyncCoordinator::recheckUnreadableSession(std::string id,
                                                                std::optional<std::string> messageID) {
    assertOnStrand();
    std::optional<std::set<std::string>> targets;
    int pages = repairSessionPages;
    if (messageID) {
        targets = std::set<std::string>{*messageID};
        pages = 1;
    }
    co_await recheckSession(id, targets, pages);
}

// Works in three stages: fetch the session's record and apply it if it may replace the stored one,
// make sure the stored key is the relay's and usable, then open the session and repair its rows.
// Other work can run at each suspension, so cancellation, removal and the records are checked
// again afterwards.
platform::Async<void> SyncCoordinator::recheckSession(std::string id,
                                                      std::optional<std::set<std::string>> targetIDs,
                                                      int maxPages) {
    assertOnStrand();
    auto blocked = [this, &id] { return isPurged(id) || goneOnServerSessionIDs.contains(id); };
    if (id.empty() || blocked())
        co_return;
    // These two states end the recheck before a request is made; other unreadable reasons go on,
    // since a newly fetched record may bring a key that works.
    if (auto reason = unreadableKeys.find(id);
        reason != unreadableKeys.end() && (reason->second == SessionUnreadableReason::destroyed ||
                                           reason->second == SessionUnreadableReason::needsUpdate))
        co_return;
    auto stored = sessionRecords.find(id);
    if (stored == sessionRecords.end())
        co_return;
    // A copy, so that a change made to the record during the fetch can be told apart below.
    const Session before = stored->second;

    PeltoAPI::SessionLookup answer;
    try {
        std::vector<std::string> ids{id};
        answer = co_await api.sessions(std::move(ids));
    } catch (...) {
        co_return;
    }
    if (co_await platform::taskCancelled() || blocked() ||
        std::find(answer.absent.begin(), answer.absent.end(), id) != answer.absent.end())
        co_return;
    // Looked up again because the entry may have been erased during the fetch, which would make
    // the earlier iterator invalid.
    auto currentRecord = sessionRecords.find(id);
    if (currentRecord == sessionRecords.end())
        co_return;
    auto server = std::find_if(answer.sessions.begin(), answer.sessions.end(),
                               [&](const Session& session) { return session.id == id; });
    if (server == answer.sessions.end())
        co_return;
    const Session serverRecord = *server;
    // If the record changed during the fetch, the answer may be out of date and is not applied. An
    // unchanged record takes an answer of equal or later update time directly; an earlier time
    // needs acceptsRepairDespiteClockSkew to vouch for the key first.
    if (currentRecord->second == before) {
        if (serverRecord.updatedAt < currentRecord->second.updatedAt) {
            if (acceptsRepairDespiteClockSkew(serverRecord, currentRecord->second, targetIDs))
                applySessions({serverRecord}, id);
        } else {
            applySessions({serverRecord}, std::nullopt);
        }
    }

    auto now = sessionRecords.find(id);
    const std::optional<std::string> storedKey =
        now != sessionRecords.end() ? now->second.dataEncryptionKey : std::optional<std::string>{};
    // Fetching pages makes sense only with the relay's key in place. If the stored key differs,
    // the session is still marked unreadable or no crypto exists, what was applied is published
    // and the repair ends.
    if (storedKey != serverRecord.dataEncryptionKey || unreadableKeys.contains(id) ||
        !sessionCryptos.contains(id)) {
        publish();
        co_return;
    }
    // The key is captured before the open, which suspends. If another key is in use afterwards,
    // the comparison below stops the repair, so rows are not opened with a replaced key.
    const SessionCrypto captured = sessionCryptos.at(id);
    try {
        (void)co_await openSession(id);
    } catch (...) {
        // The repair below reads what the open left, if anything.
    }
    if (co_await platform::taskCancelled() || blocked())
        co_return;
    auto current = sessionCryptos.find(id);
    const auto currentKey = current != sessionCryptos.end() ? current->second.dataEncryptionKey()
                                                            : std::optional<platform::Bytes>{};
    if (currentKey != captured.dataEncryptionKey())
        co_return;
    co_await repairUnreadableRows(id, captured, targetIDs, maxPages);
    if (!(co_await platform::taskCancelled()) && !isPurged(id))
        rebuildApprovalsAndSessions();
}

// Accepts a record that looks older just when it carries a different key for a session with the
// same creation time and that key opens something stored here: the metadata of a session marked
// oldPairing, or one of its newest placeholders. When in doubt the answer is false and the stored
// record stays.
bool SyncCoordinator::acceptsRepairDespiteClockSkew(const Session& server, const Session& current,
                                                    const std::optional<std::set<std::string>>& targetIDs) {
    assertOnStrand();
    if (server.dataEncryptionKey == current.dataEncryptionKey || server.createdAt != current.createdAt)
        return false;
    std::optional<SessionCrypto> candidate;
    try {
        candidate.emplace(accountKeys, server, true);
    } catch (...) {
        return false;
    }
    const std::string& id = server.id;
    // Tries the stored metadata, not the fetched one. Opening it counts as proof only for a
    // session marked oldPairing; otherwise the decision is left to the rows below.
    if (current.metadata) {
        std::optional<SessionMetadata> metadata;
        try {
            metadata = candidate->decryptMetadata(current.metadata);
        } catch (...) {
            metadata.reset();
        }
        auto reason = unreadableKeys.find(id);
        if (metadata && reason != unreadableKeys.end() &&
            reason->second == SessionUnreadableReason::oldPairing)
            return true;
    }
    // Both lists are needed: the open timeline tells which rows are placeholders, the raw one
    // holds the encrypted messages to try the key on.
    auto open = openTimelines.find(id);
    auto raw = rawTimelines.find(id);
    if (open == openTimelines.end() || raw == rawTimelines.end())
        return false;
    std::set<std::string> candidates;
    // The search for a readable row covers the whole open timeline, even when targets are given;
    // targets just narrow which placeholders may serve as proof.
    for (const auto& row : open->second) {
        if (!inRepairRange(row))
            continue;
        if (!row.isEncryptedPlaceholder)
            return false; // the current key already reads this session
        if (!targetIDs || targetIDs->contains(row.id))
            candidates.insert(row.id);
    }
    if (candidates.empty())
        return false;
    std::size_t tried = 0;
    // Walks from the newest stored message back. Messages that are not candidates do not use up a
    // try, so up to four real placeholders are tested. An empty result is no proof, just like an
    // exception.
    for (auto row = raw->second.rbegin(); row != raw->second.rend() && tried < skewProbeRows; ++row) {
        if (!candidates.contains(row->id))
            continue;
        ++tried;
        try {
            if (!candidate->decryptMessage(*row).empty())
                return true;
        } catch (...) {
            // Not this row; the next newest may open.
        }
    }
    return false;
}

// Fetches pages from the newest placeholder backwards and swaps in the rows that now decrypt. It
// stops when no candidates are left, the pages are used up, a fetch fails, or the session, its key
// or the fetch permission changes. Pages already merged stay.
platform::Async<void> SyncCoordinator::repairUnreadableRows(std::string id, SessionCrypto sessionCrypto,
                                                            std::optional<std::set<std::string>> targetIDs,
                                                            int maxPages) {
    assertOnStrand();
    std::vector<TimelineMessage> candidates;
    if (auto open = openTimelines.find(id); open != openTimelines.end())
        for (const auto& row : open->second)
            if (isRepairable(row, targetIDs))
                candidates.push_back(row);
    // Ascending order puts the newest placeholder at the back, where each round takes its target.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const TimelineMessage& a, const TimelineMessage& b) { return a.seq < b.seq; });
    for (int page = 0; page < std::max(maxPages, 0); ++page) {
        if (candidates.empty())
            break;
        const TimelineMessage target = candidates.back();
        if (target.seq == largestSeq)
            break;
        if (co_await platform::taskCancelled() || !detailCacheGate->shouldFetch(id))
            break;
        std::optional<MessagePage> fetched;
        try {
            // The bound excludes its own seq, so one is added to have the target on the page: for
            // seq 120 the request asks for messages before 121.
            std::optional<MessageQuery> before = MessageQuery::beforeSeq(target.seq + 1);
            std::optional<int> limit = timelinePageRows;
            std::optional<std::int64_t> maxBytes = timelinePageBytes;
            fetched = co_await api.messages(id, before, limit, maxBytes);
        } catch (...) {
            break;
        }
        // The fetch suspends, so the session may have been removed or given another key since.
        // Merging then would bring back forgotten rows or use a key no longer in force.
        if (co_await platform::taskCancelled() || isPurged(id) || goneOnServerSessionIDs.contains(id) ||
            !stillUses(sessionCrypto, id) || !detailCacheGate->shouldFetch(id))
            break;
        // Nothing suspends between these lookups and the replacement below, so the iterators and
        // the placeholder map stay valid throughout the merge.
        auto open = openTimelines.find(id);
        auto raw = rawTimelines.find(id);
        if (open == openTimelines.end() || raw == rawTimelines.end())
            break;
        std::map<std::string, std::int64_t> placeholders;
        for (const auto& row : open->second)
            if (row.isEncryptedPlaceholder)
                placeholders.insert_or_assign(row.id, row.seq);
        std::vector<SessionMessage> repaired;
        std::set<std::string> onPage;
        for (const auto& message : fetched->messages()) {
            onPage.insert(message.id);
            // A message qualifies if both id and seq match a row that is still a placeholder, so a
            // row that has become readable or moved in the meantime is not replaced.
            auto placeholder = placeholders.find(message.id);
            if (placeholder == placeholders.end() || placeholder->second != message.seq ||
                message.content.t != "encrypted")
                continue;
            try {
                if (!sessionCrypto.decryptMessage(message).empty())
                    repaired.push_back(message);
            } catch (...) {
                // Still unreadable under this key.
            }
        }
        // The target goes even if the relay did not return it; otherwise the next round would
        // request the same page again. Rows on the page go whether or not they opened, as do rows
        // no longer shown as placeholders, so the next target is an older row not yet covered.
        std::erase_if(candidates, [&](const TimelineMessage& row) {
            return row.id == target.id || onPage.contains(row.id) || !placeholders.contains(row.id);
        });
        if (!repaired.empty()) {
            // The relay's copy of a placeholder is usually the very message stored (same body, same
            // time), which a merge keeps as it is; the repaired rows therefore come in as new ones.
            std::set<std::string> repairedIDs;
            for (const auto& message : repaired)
                repairedIDs.insert(message.id);
            // The merge works on copies, so the stored timelines remain untouched if it brings no
            // visible change.
            auto keptTimeline = open->second;
            auto keptRaw = raw->second;
            std::erase_if(keptTimeline,
                          [&](const TimelineMessage& row) { return repairedIDs.contains(row.id); });
            std::erase_if(keptRaw, [&](const SessionMessage& row) { return repairedIDs.contains(row.id); });
            auto merged = mergeTimeline(std::move(keptTimeline), std::move(keptRaw), repaired, sessionCrypto);
            if (merged.timeline != open->second) {
                rawTimelines.insert_or_assign(id, std::move(merged.raw));
                openTimelines.insert_or_assign(id, std::move(merged.timeline));
                // Cached entries for the repaired messages were made while they were unreadable,
                // so they are dropped.
                if (auto cache = rawChatCache.find(id); cache != rawChatCache.end())
                    for (const auto& message : repaired)
                        cache->second.erase(message.id);
                // The outbox is matched against the new rows and laid over the timeline before
                // saving and rebuilding, so both steps work from the finished timeline.
                reconcileOutboxWithServer(id);
                overlayOutbox(id);
                persistMessagesNow(id);
                rebuildApprovalsAndSessions();
            }
        }
    }
}

} // namespace zentrova::kit
