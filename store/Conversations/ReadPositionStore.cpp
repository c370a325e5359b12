/*
 * Keeps each conversation's reading state in the database, behind a small in-memory layer that
 * thins out frequent saves. An incoming id is first resolved to a conversation id, which keys both
 * the rows and the two maps, pending_ and lastWriteMs_. A save either writes the row or parks the
 * request in pending_, and flush or flushAll writes what is parked, so a caller must flush before
 * dropping the store or the last positions are lost. Methods that just read the database take no
 * lock and also work on a read-only one. The session cursor methods use neither the maps nor the
 * lock.
 */
#include "store/Conversations/ReadPositionStore.hpp"

#include "db/KXDB.hpp"
#include "store/Conversations/ConversationFlagStore.hpp"

#include <algorithm>

namespace zentrova::store {

namespace {

// Shared by the count and by its query plan, so the plan describes the same statement that does
// the counting.
constexpr const char* countBody =
    "SELECT COUNT(*) FROM message WHERE conversation_id = ? AND role = 'agent' AND created_ms > ?";

// Both position lists run through here and differ just in their SQL, which must name its columns
// session_id and position. A null database or a failed query gives an empty map, so a caller
// cannot tell failure from having no sessions.
std::map<std::string, std::int64_t> sessionMap(db::KXDB* database, const char* sql) {
    std::map<std::string, std::int64_t> positions;
    if (!database)
        return positions;
    try {
        for (const auto& row : database->query(sql)) {
            try {
                // The right side of an assignment is evaluated first, so a position that throws
                // leaves no zero entry behind for its session.
                positions[row.text("session_id")] = row.int64("position");
            } catch (...) {
                // A row that cannot be read gives its session no position; the other rows still count.
            }
        }
    } catch (...) {
        return {};
    }
    return positions;
}

} // namespace

ReadPositionStore::ReadPositionStore(DatabaseProvider databaseProvider, std::string deviceID, Clock now)
    : databaseProvider_(std::move(databaseProvider))
    , deviceID_(std::move(deviceID))
    , now_(std::move(now)) {}

// The provider's lambda holds its own reference, so the database stays open at least as long as
// this store keeps the provider.
ReadPositionStore::ReadPositionStore(std::shared_ptr<db::KXDB> database, std::string deviceID, Clock now)
    : ReadPositionStore([database] { return database; }, std::move(deviceID), std::move(now)) {}

std::int64_t ReadPositionStore::writeCount() {
    std::lock_guard guard(lock_);
    return writeTotal_;
}

std::size_t ReadPositionStore::pendingCount() {
    std::lock_guard guard(lock_);
    return pending_.size();
}

// Gives null both for no database and for a read-only one. Callers stop there before they touch
// the maps, so a parked position survives until a writable database is back.
std::shared_ptr<db::KXDB> ReadPositionStore::writable() {
    auto database = databaseProvider_();
    if (!database || database->isReadOnly())
        return nullptr;
    return database;
}

std::optional<std::string> ReadPositionStore::resolveConversationID(const std::string& id,
                                                                    db::KXDB& database) {
    try {
        // A direct match wins even if the same text is also stored as an alias of another
        // conversation.
        if (database.scalarInt64("SELECT COUNT(*) FROM conversation WHERE conversation_id = ?", {id})
                .value_or(0) == 1)
            return id;
    } catch (...) {
        // Not found as a conversation id: the alias lookup below is the other way to resolve it.
    }
    try {
        // The CASE puts session aliases before tags: a value that is a session of one conversation
        // and a tag of another resolves to the first. Other alias kinds are not considered.
        return database.scalarText(
            "SELECT conversation_id FROM conversation_alias WHERE kind IN ('session','tag') "
            "AND value = ? ORDER BY CASE kind WHEN 'session' THEN 0 ELSE 1 END LIMIT 1",
            {id});
    } catch (...) {
        return std::nullopt;
    }
}

bool ReadPositionStore::write(const SaveRequest& request, db::KXDB& database) {
    try {
        // The conflict branch leaves created_ms alone and takes the new position as it is, even
        // when it lies earlier in the conversation. updated_ms still has to rise on each write,
        // whatever the clock says: with 5000 stored and a request at 4000, the row gets 5001.
        database.execute(
            "INSERT INTO read_position (conversation_id, last_read_message_id, last_read_created_ms, "
            "last_read_seq, "
            "anchor_offset, created_ms, updated_ms, v) VALUES (?, ?, ?, ?, ?, ?, ?, 1) ON "
            "CONFLICT(conversation_id) "
            "DO UPDATE SET last_read_message_id = excluded.last_read_message_id, last_read_created_ms = "
            "excluded.last_read_created_ms, last_read_seq = excluded.last_read_seq, anchor_offset = "
            "excluded.anchor_offset, updated_ms = MAX(read_position.updated_ms + 1, excluded.updated_ms), v "
            "= 1",
            {request.conversationId, request.lastReadMessageId, request.lastReadCreatedMs,
             request.lastReadSeq, request.anchorOffset, request.now, request.now});
        return true;
    } catch (...) {
        return false;
    }
}

std::optional<ReadPositionRecord> ReadPositionStore::read(const std::string& conversationID,
                                                          db::KXDB& database) {
    try {
        auto row =
            database.queryOne("SELECT * FROM read_position WHERE conversation_id = ?", {conversationID});
        if (!row)
            return std::nullopt;
        // A null anchor offset reads as 0, while a null message id or sequence stays empty. An
        // error in reading one of the columns gives up the whole record.
        return ReadPositionRecord{.conversationID = conversationID,
                                  .lastReadMessageID = row->optionalText("last_read_message_id"),
                                  .lastReadCreatedMs = row->int64("last_read_created_ms"),
                                  .lastReadSeq = row->optionalInt64("last_read_seq"),
                                  .anchorOffset = row->optionalReal("anchor_offset").value_or(0),
                                  .createdMs = row->int64("created_ms"),
                                  .updatedMs = row->int64("updated_ms"),
                                  .v = row->int64("v")};
    } catch (...) {
        return std::nullopt;
    }
}

// False has four causes: no writable database, an id that does not resolve, a position parked for
// later, or a failed statement.
bool ReadPositionStore::save(const std::string& conversationId,
                             const std::optional<std::string>& lastReadMessageId,
                             std::int64_t lastReadCreatedMs, std::optional<std::int64_t> lastReadSeq,
                             double anchorOffset, std::optional<std::int64_t> now) {
    const auto time = now ? *now : now_();
    std::lock_guard guard(lock_);
    auto database = writable();
    if (!database)
        return false;
    auto id = resolveConversationID(conversationId, *database);
    if (!id)
        return false;
    SaveRequest request{*id, lastReadMessageId, lastReadCreatedMs, lastReadSeq, anchorOffset, time};
    // The interval runs from the last write, not the last save, so a steady stream of saves still
    // gets through. After a write at 10000, a save at 10400 is parked (400 is under 1000) and one
    // at 11000 is written, since 1000 is no longer under the limit. A conversation with no entry
    // yet is written at once.
    if (auto last = lastWriteMs_.find(*id); last != lastWriteMs_.end()) {
        std::int64_t since = 0;
        // A clock set back (a negative interval) writes at once.
        if (!__builtin_sub_overflow(time, last->second, &since) && since >= 0 &&
            since < minimumWriteIntervalMs) {
            // Replaces a position parked earlier; intermediate positions are not queued.
            pending_[*id] = std::move(request);
            return false;
        }
    }
    // The position about to be written is newer than the parked one. Left in place, the parked one
    // would overwrite it at the next flush.
    pending_.erase(*id);
    lastWriteMs_[*id] = time;
    // Counted before the statement runs, so writeCount gives writes tried.
    ++writeTotal_;
    return write(request, *database);
}

// Writes the parked position regardless of the interval. False also when nothing is parked for
// this conversation.
bool ReadPositionStore::flush(const std::string& conversationId) {
    std::lock_guard guard(lock_);
    auto database = writable();
    if (!database)
        return false;
    auto id = resolveConversationID(conversationId, *database);
    if (!id)
        return false;
    auto found = pending_.find(*id);
    if (found == pending_.end())
        return false;
    auto request = std::move(found->second);
    pending_.erase(found);
    // The next interval starts from when the parked position was saved, not from the flush. With a
    // write at 10000, a save parked at 10400 and then a flush, a save at 11200 is parked again
    // because just 800 have passed.
    auto& last = lastWriteMs_[*id];
    last = std::max(last, request.now);
    ++writeTotal_;
    return write(request, *database);
}

void ReadPositionStore::flushAll() {
    std::lock_guard guard(lock_);
    auto database = writable();
    if (!database)
        return;
    // The keys are conversation ids that save has already resolved, so no lookup is needed here.
    auto requests = std::move(pending_);
    // A moved-from map has unspecified contents; clearing it gives later saves a known empty one.
    pending_.clear();
    for (const auto& [id, request] : requests) {
        auto& last = lastWriteMs_[id];
        last = std::max(last, request.now);
        ++writeTotal_;
        write(request, *database);
    }
}

std::optional<ReadPositionRecord> ReadPositionStore::resolve(const std::string& conversationId) {
    auto database = databaseProvider_();
    if (!database)
        return std::nullopt;
    auto id = resolveConversationID(conversationId, *database);
    if (!id)
        return std::nullopt;
    return read(*id, *database);
}

// Answers 0 for an unknown conversation and for a failed query as well as for no newer messages.
std::int64_t ReadPositionStore::newAgentMessageCount(const std::string& conversationId,
                                                     std::int64_t afterMs) {
    auto database = databaseProvider_();
    if (!database)
        return 0;
    auto id = resolveConversationID(conversationId, *database);
    if (!id)
        return 0;
    try {
        return database->scalarInt64(countBody, {*id, afterMs}).value_or(0);
    } catch (...) {
        return 0;
    }
}

std::vector<std::string> ReadPositionStore::newAgentMessageCountQueryPlan(const std::string& conversationId,
                                                                          std::int64_t afterMs) {
    auto database = databaseProvider_();
    if (!database)
        return {};
    auto id = resolveConversationID(conversationId, *database);
    if (!id)
        return {};
    std::vector<std::string> details;
    // Not wrapped in a try like the count, so a statement the database rejects reaches the caller.
    for (const auto& row : database->query(std::string("EXPLAIN QUERY PLAN ") + countBody, {*id, afterMs}))
        details.push_back(row["detail"].stringValue().value_or(""));
    return details;
}

// The cursor conditions here and in listedOnlySessionPositions exclude each other (above 0 against
// exactly 0), so one session row cannot be in both results.
std::map<std::string, std::int64_t> ReadPositionStore::displayedSessionPositions() {
    auto database = databaseProvider_();
    return sessionMap(database.get(),
                      "SELECT session_id, seq_cursor AS position FROM session WHERE seq_cursor > 0 "
                      "AND deleted_ms IS NULL");
}

std::map<std::string, std::int64_t> ReadPositionStore::listedOnlySessionPositions() {
    auto database = databaseProvider_();
    return sessionMap(database.get(),
                      "SELECT session_id, seq_server AS position FROM session WHERE seq_cursor = 0 "
                      "AND seq_server >= 0 AND deleted_ms IS NULL");
}

bool ReadPositionStore::recordDisplayedSession(const std::string& sessionID, std::int64_t through) {
    // A cursor of 0 marks a session as not displayed, so a smaller or equal value has nothing to
    // record.
    if (through < 1)
        return false;
    auto database = writable();
    if (!database)
        return false;
    try {
        // The comparison sits in the UPDATE itself, so no other write can slip in between a check
        // and the change. RETURNING gives a row just when the cursor moved: at cursor 7, a call
        // with 5 or 7 gives none and the answer is false.
        return database
                   ->query("UPDATE session SET seq_cursor = ? WHERE session_id = ? AND deleted_ms IS NULL "
                           "AND seq_cursor < ? "
                           "RETURNING seq_cursor",
                           {through, sessionID, through})
                   .size() > 0;
    } catch (...) {
        return false;
    }
}

bool ReadPositionStore::markRead(const std::string& conversationId, std::int64_t throughMs,
                                 std::optional<std::int64_t> now, bool clearUnreadFlag) {
    const auto time = now ? *now : now_();
    std::lock_guard guard(lock_);
    auto database = writable();
    if (!database)
        return false;
    auto id = resolveConversationID(conversationId, *database);
    if (!id)
        return false;
    try {
        // An exception from either step leaves the transaction and becomes false, so the unread
        // flag and the read-through time change together.
        database->transaction([&](db::KXDB& db) {
            // The flag store gets a clock fixed at the same time, so both changes carry one
            // timestamp.
            if (clearUnreadFlag)
                ConversationFlagStore(db, deviceID_, [time] { return time; })
                    .set(ConversationFlagStore::FlagKind::unread, false, {*id},
                         ConversationFlagStore::ArchiveReason::user, time, false);
            // With 900 stored, a call with 700 keeps 900. COALESCE is needed because SQLite's
            // two-argument MAX gives NULL if either side is NULL, which would lose the new value.
            db.execute("INSERT INTO conversation_state (conversation_id, read_through_ms, created_ms, "
                       "updated_ms, v) "
                       "VALUES (?, ?, ?, ?, 1) ON CONFLICT(conversation_id) DO UPDATE SET read_through_ms = "
                       "MAX(COALESCE(conversation_state.read_through_ms, 0), excluded.read_through_ms)",
                       {*id, throughMs, time, time});
        });
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace zentrova::store
