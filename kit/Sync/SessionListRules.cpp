/*
 * Decides how a session list is continued, saved and narrowed down: where the next fetch starts,
 * which records are written, whether an arriving record replaces the stored one, who wrote a row,
 * and which sessions are picked by recency. The functions work from their arguments and return
 * their answer, leaving it to the caller to act on it. Tombstoned, purged or excluded ids are
 * filtered out before any limit is applied, so they never use up a place.
 */
#include "kit/Sync/SessionListRules.hpp"

#include "kit/Crypto/DerivedSessionKey.hpp"
#include "kit/Models/AgentState.hpp"
#include "kit/Models/SessionMessage.hpp"
#include "kit/SessionCrypto.hpp"
#include "kit/Sync/ConversationFold.hpp"
#include "kit/Wire/SessionPageQuery.hpp"
#include "platform/Json.hpp"

#include <algorithm>

namespace zentrova::kit {

namespace {

bool hasActivityPrefix(const std::optional<std::string>& cursor) {
    return cursor && cursor->starts_with(SessionPageQuery::activityCursorPrefix);
}

std::optional<platform::Bytes> keyBytes(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    return SessionCrypto::decodeBase64(*text);
}

bool isTombstoneKey(const std::optional<std::string>& text) {
    auto bytes = keyBytes(text);
    return bytes && DerivedSessionKey::isTombstone(*bytes);
}

/// Newest first; equal times by id, larger first.
void sortNewestFirst(std::vector<SessionListRules::Recency>& sessions) {
    std::stable_sort(sessions.begin(), sessions.end(), [](const auto& a, const auto& b) {
        if (a.updatedAt != b.updatedAt)
            return a.updatedAt > b.updatedAt;
        // The id breaks ties, so that a limit applied after sorting picks the same sessions
        // whatever order they came in.
        return a.id > b.id;
    });
}

// An entry is open when its id is missing from `completed`: open {a, b} against completed {a}
// still has b. Without a `completed` map a single entry is enough; without an `open` map nothing
// is open.
template <typename Completed, typename Open>
bool anyOpen(const std::optional<Open>& open, const std::optional<Completed>& completed) {
    if (!open)
        return false;
    for (const auto& [id, entry] : *open)
        if (!completed || !completed->contains(id))
            return true;
    return false;
}

} // namespace

// The server's date is preferred; without it the newest `updatedAt` stands in, found by a full
// scan because the order of `sessions` is not relied on. Either way the cursor is set back by the
// lookback. With neither source there is no cursor.
std::optional<std::int64_t> SessionListRules::candidateCursor(const std::vector<Session>& sessions,
                                                              const std::optional<WallTime>& serverDate) {
    if (serverDate) {
        auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(serverDate->time_since_epoch()).count();
        return static_cast<std::int64_t>(ms) - cursorLookbackMs;
    }
    if (sessions.empty())
        return std::nullopt;
    std::int64_t newest = sessions.front().updatedAt;
    for (const auto& session : sessions)
        newest = std::max(newest, session.updatedAt);
    return newest - cursorLookbackMs;
}

SessionListRules::ListState SessionListRules::restoredState(const PersistedSessionRecords& saved) {
    ListState state;
    state.cursor = saved.cursor;
    state.nextPageCursor = hasActivityPrefix(saved.nextPageCursor) ? saved.nextPageCursor : std::nullopt;
    // A page cursor without the activity prefix was dropped above, so the saved `complete` is not
    // kept with it: the list would otherwise pass for finished with its position lost. When no
    // page cursor was saved, `complete` stands as it was.
    state.complete = saved.complete && (!saved.nextPageCursor || hasActivityPrefix(saved.nextPageCursor));
    return state;
}

std::vector<Session> SessionListRules::recordsToSave(const std::map<std::string, Session>& records,
                                                     const PersistedSessionRecords* unapplied,
                                                     const SessionIDSet& tombstones) {
    std::vector<Session> out;
    out.reserve(records.size() + (unapplied ? unapplied->records.size() : 0));
    for (const auto& [id, record] : records)
        if (!tombstones.contains(id))
            out.push_back(record);
    // Saved records not applied yet are carried over, so that this save does not lose them. A live
    // record with the same id wins, and among duplicates here the first one does.
    if (unapplied) {
        SessionIDSet taken;
        for (const auto& record : unapplied->records)
            if (!records.contains(record.id) && !tombstones.contains(record.id) &&
                taken.insert(record.id).second)
                out.push_back(record);
    }
    std::stable_sort(out.begin(), out.end(), [](const Session& a, const Session& b) { return a.id > b.id; });
    return out;
}

RowAuthor SessionListRules::rowAuthor(const SessionMessage& message, const SessionCrypto& crypto) {
    // These rows are settled without decrypting, so they count as the machine's even when their
    // content would not open.
    if (message.seq < 1 || message.id.starts_with("kxh-"))
        return RowAuthor::machine;
    std::optional<platform::Json> parsed;
    try {
        parsed = platform::json::tryParse(platform::textOf(crypto.decryptMessage(message)));
    } catch (const std::exception&) {
        return RowAuthor::undetermined;
    }
    if (!parsed || !parsed->is_object())
        return RowAuthor::undetermined;
    auto role = parsed->find("role");
    if (role == parsed->end() || !role->is_string())
        return RowAuthor::undetermined;
    const auto& text = role->get_ref<const std::string&>();
    if (text == "agent")
        return RowAuthor::machine;
    if (text == "session") {
        auto meta = parsed->find("meta");
        if (meta != parsed->end() && meta->is_object()) {
            auto sentFrom = meta->find("sentFrom");
            if (sentFrom != meta->end() && sentFrom->is_string() &&
                sentFrom->get_ref<const std::string&>() == "cli")
                return RowAuthor::machine;
        }
    }
    // Unknown roles, and "session" rows not marked as sent from "cli", end here, so a doubtful row
    // is treated as the user's and not as the machine's.
    return RowAuthor::user;
}

// The tests run from strongest to weakest, and the first match decides, so their order matters.
// The second value of the result is true just where a stored record is replaced by one with a
// different key.
SessionListRules::Arrival SessionListRules::arrival(const Session& incoming, const Session* stored,
                                                    bool purged, bool verifiedRepair) {
    using Kind = Arrival::Kind;
    if (purged)
        return {Kind::skip, false};
    if (!stored)
        return {Kind::take, false};
    // Two records without a key also compare equal and are merged.
    if (stored->dataEncryptionKey == incoming.dataEncryptionKey)
        return {Kind::merge, false};
    // Tested before the incoming key, so a stored tombstone is final: no differing key replaces
    // it, however new the record or even with `verifiedRepair`.
    if (isTombstoneKey(stored->dataEncryptionKey))
        return {Kind::skip, false};
    if (isTombstoneKey(incoming.dataEncryptionKey))
        return {Kind::take, true};
    // A stored derived marker does not give way to a missing key or to one whose first byte is
    // 0x00; any other key goes on to the time test below.
    if (auto storedBytes = keyBytes(stored->dataEncryptionKey);
        storedBytes && DerivedSessionKey::isDerivedMarker(*storedBytes)) {
        if (!incoming.dataEncryptionKey)
            return {Kind::skip, false};
        auto incomingBytes = keyBytes(incoming.dataEncryptionKey);
        if (incomingBytes && !incomingBytes->empty() && incomingBytes->front() == 0x00)
            return {Kind::skip, false};
    }
    // Equal times favour the incoming record: with 100 stored, 100 is taken and 99 is skipped
    // unless the repair was verified.
    if (verifiedRepair || incoming.updatedAt >= stored->updatedAt)
        return {Kind::take, true};
    return {Kind::skip, false};
}

// Keeps the first occurrence and the input order: b, an empty id, a, b gives b, a.
std::vector<std::string> SessionListRules::uniqueIDs(const std::vector<std::string>& ids) {
    std::vector<std::string> out;
    SessionIDSet seen;
    for (const auto& id : ids)
        if (!id.empty() && seen.insert(id).second)
            out.push_back(id);
    return out;
}

// Five ids with a size of 2 give batches of 2, 2 and 1. `size` must be at least 1, since `start`
// advances by it.
std::vector<std::vector<std::string>> SessionListRules::batches(const std::vector<std::string>& ids,
                                                                std::size_t size) {
    std::vector<std::vector<std::string>> out;
    for (std::size_t start = 0; start < ids.size(); start += size) {
        auto end = std::min(ids.size(), start + size);
        out.emplace_back(ids.begin() + static_cast<std::ptrdiff_t>(start),
                         ids.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return out;
}

bool SessionListRules::hasPendingAttention(const AgentState* state) {
    if (!state)
        return false;
    return anyOpen(state->requests, state->completedRequests) ||
           anyOpen(state->communications, state->completedCommunications);
}

SessionIDSet SessionListRules::topConversationSessionIDs(std::vector<Recency> sessions,
                                                         const Continues& continues,
                                                         const SessionIDSet& excluded) {
    std::erase_if(sessions, [&](const Recency& r) { return excluded.contains(r.id); });
    sortNewestFirst(sessions);
    SessionIDSet roots;
    SessionIDSet result;
    for (const auto& session : sessions) {
        auto root = ConversationFold::root(session.id, continues);
        // The limit counts conversations, not sessions: once it is reached, an older session still
        // gets in when its root already has a place. With a limit of 2, sessions of roots A, B, C,
        // A give the first, second and fourth.
        if (roots.size() < topConversations || roots.contains(root)) {
            roots.insert(std::move(root));
            result.insert(session.id);
        }
    }
    return result;
}

std::vector<std::string> SessionListRules::exemptSessionIDs(std::vector<Recency> waiting,
                                                            std::vector<Recency> pinned,
                                                            const SessionIDSet& purged) {
    std::erase_if(waiting, [&](const Recency& r) { return purged.contains(r.id); });
    sortNewestFirst(waiting);
    SessionIDSet listed;
    for (const auto& r : waiting)
        listed.insert(r.id);
    // A session both waiting and pinned stays in the waiting list only, so it takes one place.
    std::erase_if(pinned, [&](const Recency& r) { return purged.contains(r.id) || listed.contains(r.id); });
    sortNewestFirst(pinned);
    std::vector<std::string> out;
    // Waiting sessions are placed first, so when the limit is short the pinned ones are cut before
    // them, oldest first.
    for (const auto* list : {&waiting, &pinned})
        for (const auto& r : *list)
            if (out.size() < exemptLimit)
                out.push_back(r.id);
    return out;
}

} // namespace zentrova::kit
