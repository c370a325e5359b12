/*
 * Serves the message cache by session id: it resolves the session to a conversation, lets
 * MessageStore do the reading and writing, and keeps the search index and eviction in step. An
 * open goes through beginOpen, then either reads cached messages or fetches a page that
 * commitMessages stores, indexes and follows with an eviction pass. Open times, user-opened marks,
 * pending opens and the retained sessions live in memory under lock_, which is not held during
 * database work. Database errors mostly end as an empty result, often with a diagnostics row;
 * commitMessages rethrows them.
 */
#include "store/Conversations/DetailCachePolicy.hpp"

#include "db/KXDB.hpp"
#include "db/Repositories/KXDBDiagnostics.hpp"
#include "store/Conversation/KXUUIDv7.hpp"
#include "store/Conversations/DetailCacheDefaults.hpp"
#include "store/Conversations/MessageStore.hpp"
#include "store/Search/SearchIndexer.hpp"

#include <algorithm>
#include <limits>

namespace zentrova::store {

namespace {

constexpr const char* errorDomain = "detail_cache";

// Only subtracting a negative number can overflow upwards, so the sign of b picks the limit: the
// minimum minus 1 stays the minimum, the maximum minus -1 stays the maximum.
std::int64_t saturatingSub(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference))
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return difference;
}

} // namespace

// faultBeforeCommit is handed to the upsert of commitMessages. With holdsEvictionUntilRetained
// set, evict does nothing until setRetainedSessionIDs has supplied a set.
DetailCachePolicy::DetailCachePolicy(DatabaseProvider databaseProvider, Clock now,
                                     std::function<void()> faultBeforeCommit, bool holdsEvictionUntilRetained)
    : databaseProvider_(std::move(databaseProvider))
    , clock_(std::move(now))
    , faultBeforeCommit_(std::move(faultBeforeCommit))
    , holdsEvictionUntilRetained_(holdsEvictionUntilRetained) {}

// One clock reading serves both the event id and its time, so the two agree. The entity kind, such
// as "detail_open", tells which operation failed.
void DetailCachePolicy::recordFailure(db::KXDB& database, const char* entityKind) {
    const auto at = clock_();
    db::KXDBDiagnostics::logEvent(database, {.eventID = KXUUIDv7::string(at),
                                             .atMs = at,
                                             .kind = "db_write_failed",
                                             .errorDomain = std::string(errorDomain),
                                             .rawReason = std::string(entityKind)});
}

// An unknown session, an absent database and a failed lookup all give nothing. A caller that must
// tell them apart has to ask MessageStore itself, as commitMessages does.
std::optional<std::string> DetailCachePolicy::conversationID(const std::string& sessionID) {
    auto database = databaseProvider_();
    if (!database)
        return std::nullopt;
    try {
        return MessageStore(*database, clock_).conversationID(sessionID);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<DetailCacheState> DetailCachePolicy::stateForConversation(const std::string& conversationID) {
    auto database = databaseProvider_();
    if (!database)
        return std::nullopt;
    try {
        return MessageStore(*database, clock_).state(conversationID);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<DetailCacheRecord> DetailCachePolicy::recordForConversation(const std::string& conversationID) {
    auto database = databaseProvider_();
    if (!database)
        return std::nullopt;
    try {
        return MessageStore(*database, clock_).record(conversationID);
    } catch (...) {
        return std::nullopt;
    }
}

// Nothing means no database, no conversation for the session or a failed read, as well as a
// conversation for which MessageStore reports no state.
std::optional<DetailCacheState> DetailCachePolicy::state(const std::string& sessionID) {
    auto database = databaseProvider_();
    if (!database)
        return std::nullopt;
    try {
        MessageStore messages(*database, clock_);
        auto id = messages.conversationID(sessionID);
        if (!id)
            return std::nullopt;
        return messages.state(*id);
    } catch (...) {
        return std::nullopt;
    }
}

// Answers with a cache hit only for a partial or full record whose last fetch is within the ttl;
// every other path, errors included, asks for a page. With the default ttl of 2,592,000,000 ms, a
// fetch exactly that old still hits and one millisecond more does not.
DetailCacheOpenDecision DetailCachePolicy::beginOpen(const std::string& sessionID, std::int64_t) {
    const auto fetch = DetailCacheOpenDecision::fetch(DetailCacheDefaults::pageSize);
    const auto openedAt = clock_();
    {
        // Marked before the database is touched, so shouldFetch and the eviction protection know
        // of the open even when the lookup below finds nothing.
        std::lock_guard guard(lock_);
        openSessions_[sessionID] = openedAt;
        userOpened_.insert(sessionID);
    }
    auto database = databaseProvider_();
    if (!database)
        return fetch;
    auto id = conversationID(sessionID);
    if (!id)
        return fetch;
    const auto ttl = DetailCacheDefaults::limits(database.get()).ttlMs;
    try {
        MessageStore messages(*database, clock_);
        // Comes before the record is read, so the state judged below is the one beginLoading
        // leaves behind.
        messages.beginLoading(*id, ttl);
        auto record = messages.record(*id);
        const bool hit =
            record &&
            (record->state == DetailCacheState::partial || record->state == DetailCacheState::full) &&
            record->fetchedMs && saturatingSub(openedAt, *record->fetchedMs) <= ttl;
        if (!hit)
            return fetch;
        // Reached on a hit only; a miss returns with the loading begun, for commitMessages or
        // openFailed to finish.
        messages.recordOpened(*id, openedAt, ttl);
        return DetailCacheOpenDecision::cacheHit();
    } catch (...) {
        recordFailure(*database, "detail_open");
        return fetch;
    }
}

// Withdraws the user-opened mark, so shouldFetch refuses the session until it is opened again, and
// queues the session as pending. Its entry in openSessions_ stays, so a failed open still protects
// the conversation for its usual time.
void DetailCachePolicy::openFailed(const std::string& sessionID, std::int64_t) {
    {
        std::lock_guard guard(lock_);
        userOpened_.erase(sessionID);
    }
    auto database = databaseProvider_();
    if (!database)
        return;
    if (auto id = conversationID(sessionID)) {
        try {
            MessageStore(*database, clock_).recordOpenFailure(*id);
        } catch (...) {
            recordFailure(*database, "detail_open_failed");
        }
    }
    // A session that fails again keeps its place in the queue instead of being added twice. It is
    // queued even when no conversation was found for it.
    std::lock_guard guard(lock_);
    if (std::find(pendingOpenSessions_.begin(), pendingOpenSessions_.end(), sessionID) ==
        pendingOpenSessions_.end())
        pendingOpenSessions_.push_back(sessionID);
    // Beyond the limit the oldest failures are dropped first.
    while (pendingOpenSessions_.size() > pendingOpenLimit)
        pendingOpenSessions_.pop_front();
}

// True only for a session the user opened whose conversation is known. The state is read just to
// see whether it can be: a failed read answers false.
bool DetailCachePolicy::shouldFetch(const std::string& sessionID) {
    auto database = databaseProvider_();
    if (!database)
        return false;
    try {
        MessageStore messages(*database, clock_);
        auto id = messages.conversationID(sessionID);
        if (!id)
            return false;
        (void)messages.state(*id);
    } catch (...) {
        return false;
    }
    std::lock_guard guard(lock_);
    return userOpened_.count(sessionID) > 0;
}

// Stores the messages first; settling the pending open, indexing and eviction follow only once
// that has succeeded. A failed store throws, while trouble with the index or the eviction pass is
// handled in those methods and leaves the commit standing. An empty list returns before the
// database is asked for, so it raises no error even without one.
void DetailCachePolicy::commitMessages(const std::string& sessionID,
                                       const std::vector<DetailCachePersistItem>& messages,
                                       const std::optional<DetailCachePage>& page, std::int64_t now) {
    if (messages.empty())
        return;
    auto database = databaseProvider_();
    if (!database)
        throw DetailCacheCommitError(DetailCacheCommitError::Code::storeUnavailable);
    std::optional<std::string> id;
    // Asks MessageStore directly, since the conversationID method here would turn a database error
    // into nothing and it would be reported as an unknown conversation.
    try {
        id = MessageStore(*database, clock_).conversationID(sessionID);
    } catch (...) {
        recordFailure(*database, "detail_commit");
        throw;
    }
    if (!id)
        throw DetailCacheCommitError(DetailCacheCommitError::Code::conversationUnknown);
    const auto ttl = DetailCacheDefaults::limits(database.get()).ttlMs;
    // Only a fetched page brings hasMore and a new ttl; messages arriving without one pass
    // neither.
    try {
        MessageStore(*database, clock_)
            .upsert(*id, messages, page ? std::optional<bool>(page->hasMore) : std::nullopt, page.has_value(),
                    page ? std::optional<std::int64_t>(ttl) : std::nullopt, page.has_value(), false,
                    faultBeforeCommit_);
    } catch (...) {
        recordFailure(*database, page ? "detail_page" : "detail_persist");
        throw;
    }
    // A stored page settles the failed open, so the session leaves the pending queue; messages
    // without a page leave it there.
    if (page) {
        std::lock_guard guard(lock_);
        pendingOpenSessions_.erase(
            std::remove(pendingOpenSessions_.begin(), pendingOpenSessions_.end(), sessionID),
            pendingOpenSessions_.end());
    }
    indexForSearch(*database, messages);

    {
        // The check and the new stamp share one hold of the lock, so two live commits at the same
        // moment cannot both pass. After a pass at 100,000 a live commit at 105,000 returns and
        // one at 110,000 evicts. A page is not throttled but moves the stamp too, which delays the
        // next live pass.
        std::lock_guard guard(lock_);
        if (!page && saturatingSub(now, lastEvictAt_) < DetailCacheDefaults::evictionThrottleMs)
            return;
        lastEvictAt_ = now;
    }
    std::set<std::string> open;
    {
        std::lock_guard guard(lock_);
        // The open times come from clock_, so the caller's now must be on the same time scale. An
        // open exactly 1,800,000 ms old is still protected; older entries are erased here, which
        // keeps the map from growing with each session ever opened.
        const auto cutoff = saturatingSub(now, DetailCacheDefaults::openProtectionMs);
        for (auto it = openSessions_.begin(); it != openSessions_.end();) {
            if (it->second < cutoff) {
                it = openSessions_.erase(it);
            } else {
                open.insert(it->first);
                ++it;
            }
        }
    }
    (void)evict(open);
}

// Runs after the messages are committed and lets no error out, so a broken index cannot make a
// stored page look failed. Messages without plaintext are passed over.
void DetailCachePolicy::indexForSearch(db::KXDB& database,
                                       const std::vector<DetailCachePersistItem>& messages) {
    try {
        SearchIndexer indexer(database, clock_);
        // Asked once before the transaction opens, so a disabled index costs no write.
        if (!indexer.isEnabled())
            return;
        // One transaction for the batch (a commit of its own per message made a window of a thousand rows
        // wait for a thousand syncs of the file); each message is a savepoint inside it.
        database.transaction([&](db::KXDB&) {
            for (const auto& message : messages) {
                if (!message.plaintext)
                    continue;
                try {
                    indexer.indexMessageWhileEnabled(message.messageID, *message.plaintext);
                } catch (...) {
                    // Search is extra: a message the index refuses is still cached and readable, only not
                    // found by search.
                }
            }
        });
    } catch (...) {
        // The cached messages are already stored; without an index they are only not searchable.
    }
}

// Gives an empty list for an unreadable cache as well; cachedMessagesIfReadable keeps the two
// apart.
std::vector<kit::SessionMessage> DetailCachePolicy::cachedMessages(const std::string& sessionID,
                                                                   std::optional<std::int64_t> before,
                                                                   int limit) {
    return cachedMessagesIfReadable(sessionID, before, limit).value_or(std::vector<kit::SessionMessage>{});
}

// Nothing means the cache could not be read; an empty list means it was read and holds no messages
// for this request, or that the session has no conversation.
std::optional<std::vector<kit::SessionMessage>>
DetailCachePolicy::cachedMessagesIfReadable(const std::string& sessionID, std::optional<std::int64_t> before,
                                            int limit) {
    auto database = databaseProvider_();
    if (!database)
        return std::nullopt;
    try {
        MessageStore messages(*database, clock_);
        auto id = messages.conversationID(sessionID);
        if (!id)
            return std::vector<kit::SessionMessage>{};
        return messages.loadMessages(*id, before, limit);
    } catch (...) {
        return std::nullopt;
    }
}

// False also covers an absent database and a failed read, so it does not prove that the cache is
// empty.
bool DetailCachePolicy::hasCachedMessages(const std::string& sessionID) {
    auto database = databaseProvider_();
    if (!database)
        return false;
    try {
        MessageStore messages(*database, clock_);
        auto id = messages.conversationID(sessionID);
        return id && messages.hasMessages(*id);
    } catch (...) {
        return false;
    }
}

// Returns a copy, oldest failure first, that the caller can walk without the lock while the queue
// changes.
std::vector<std::string> DetailCachePolicy::pendingOpenSessionIDs() {
    std::lock_guard guard(lock_);
    return {pendingOpenSessions_.begin(), pendingOpenSessions_.end()};
}

std::int64_t DetailCachePolicy::messageCacheBytes() {
    auto database = databaseProvider_();
    if (!database)
        return 0;
    try {
        return MessageStore(*database, clock_).totalMessageBytes();
    } catch (...) {
        return 0;
    }
}

// Returns the bytes held before the deletion, or 0 when the deletion fails or the size could not
// be read. A result of 0 therefore does not show that nothing was cleared.
std::int64_t DetailCachePolicy::clearMessageCache() {
    {
        // Dropped before the deletion, so shouldFetch refuses to refill the cache for sessions
        // opened earlier until the user opens them again.
        std::lock_guard guard(lock_);
        userOpened_.clear();
    }
    auto database = databaseProvider_();
    if (!database)
        return 0;
    MessageStore messages(*database, clock_);
    std::int64_t bytes = 0;
    try {
        bytes = messages.totalMessageBytes();
    } catch (...) {
        // The size is only the figure reported back; clearing goes on without it and reports nothing freed.
    }
    try {
        messages.deleteAllDetail();
    } catch (...) {
        recordFailure(*database, "detail_clear");
        return 0;
    }
    return bytes;
}

// The user-opened mark goes even when there is no database or no conversation, so shouldFetch
// refuses the session until its next open.
void DetailCachePolicy::removeMessages(const std::string& sessionID) {
    {
        std::lock_guard guard(lock_);
        userOpened_.erase(sessionID);
    }
    auto database = databaseProvider_();
    if (!database)
        return;
    auto id = conversationID(sessionID);
    if (!id)
        return;
    try {
        MessageStore(*database, clock_).deleteDetail(*id);
    } catch (...) {
        recordFailure(*database, "detail_remove");
    }
}

// An empty set and no set differ: with holdsEvictionUntilRetained_ the empty set lets eviction
// run, while passing nothing halts it again.
void DetailCachePolicy::setRetainedSessionIDs(const std::optional<std::set<std::string>>& sessionIDs) {
    std::lock_guard guard(lock_);
    retainedSessions_ = sessionIDs;
}

// UNION drops duplicates, so a session that is both a primary id and an alias is listed once.
// Nothing means the list could not be read and must not be taken for a database without sessions.
std::optional<std::vector<std::string>> DetailCachePolicy::knownSessionIDsIfReadable() {
    auto database = databaseProvider_();
    if (!database)
        return std::nullopt;
    try {
        std::vector<std::string> ids;
        for (const auto& row : database->query(
                 "SELECT primary_session_id AS session_id FROM conversation WHERE primary_session_id IS NOT "
                 "NULL "
                 "UNION SELECT value AS session_id FROM conversation_alias WHERE kind = 'session'")) {
            try {
                if (auto id = row.optionalText("session_id"))
                    ids.push_back(*id);
            } catch (...) {
                // A row whose id cannot be read names no session to keep.
            }
        }
        return ids;
    } catch (...) {
        return std::nullopt;
    }
}

// Writes nothing for a session without a conversation; a failed write is recorded and not passed
// on to the caller.
void DetailCachePolicy::recordPreview(const std::string& sessionID,
                                      const std::optional<std::string>& firstUserText,
                                      const std::optional<std::string>& lastAgentText) {
    auto database = databaseProvider_();
    if (!database)
        return;
    auto id = conversationID(sessionID);
    if (!id)
        return;
    try {
        MessageStore(*database, clock_).recordPreview(*id, firstUserText, lastAgentText);
    } catch (...) {
        recordFailure(*database, "conversation_preview");
    }
}

// Takes message ids, not a session, because the rows that linked the two may already be deleted.
void DetailCachePolicy::unindexForSearch(const std::vector<std::string>& messageIDs) {
    if (messageIDs.empty())
        return;
    auto database = databaseProvider_();
    if (!database)
        return;
    try {
        SearchIndexer(*database, clock_).removeMessages(messageIDs);
    } catch (...) {
        // The messages are gone already; an entry left in the index can only point at nothing.
    }
}

// Turns the open and the retained sessions into conversations the evictor must leave alone.
// Nothing means that no pass was completed; a pass that found nothing to evict still returns a
// result.
std::optional<DetailCacheEvictionResult>
DetailCachePolicy::evict(const std::set<std::string>& openSessionIDs,
                         const std::optional<DetailCacheEvictor::Limits>& limits) {
    auto database = databaseProvider_();
    if (!database)
        return std::nullopt;
    std::optional<std::set<std::string>> retained;
    {
        // Copied out so that the lookups below run without the lock.
        std::lock_guard guard(lock_);
        retained = retainedSessions_;
    }
    if (holdsEvictionUntilRetained_ && !retained)
        return std::nullopt;
    std::set<std::string> sessions = openSessionIDs;
    if (retained)
        sessions.insert(retained->begin(), retained->end());
    std::set<std::string> conversations;
    // Several sessions may lead to the same conversation, which the set holds once; a session
    // without a conversation adds nothing.
    for (const auto& session : sessions)
        if (auto id = conversationID(session))
            conversations.insert(*id);
    try {
        // Limits given by the caller replace the user's settings as a whole.
        return DetailCacheEvictor(*database, limits ? *limits : DetailCacheDefaults::limits(database.get()),
                                  clock_)
            .evict(conversations);
    } catch (...) {
        // Deletions made before the error remain, though their result is lost to the caller.
        recordFailure(*database, "detail_evict");
        return std::nullopt;
    }
}

// A failure is only recorded, so the caller can carry on with the cache as it stands.
void DetailCachePolicy::recoverInterrupted() {
    auto database = databaseProvider_();
    if (!database)
        return;
    try {
        MessageStore(*database, clock_).recoverInterrupted(clock_());
    } catch (...) {
        recordFailure(*database, "detail_recover");
    }
}

} // namespace zentrova::store
