/*
 * Keeps two tables in step: the cached message rows, and one cache row per conversation recording
 * state, sequence range, count, bytes and times. An open starts with beginLoading, a page or live
 * message lands through upsert, and a failed or interrupted open is settled by counting the
 * messages actually present. The writes that touch both tables run inside one transaction, so the
 * totals change together with the messages they describe. Message bodies are stored as encrypted
 * bytes and leave loadMessages as base64 text in an envelope, without being decrypted here. The
 * eviction side reads the candidates and byte totals, then clears conversations, whose search
 * entries go in the same transaction.
 */
#include "store/Conversations/MessageStore.hpp"

#include "db/KXDB.hpp"
#include "store/Search/SearchIndexer.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <set>

namespace zentrova::store {

namespace {

using db::SQLiteValue;

// Bounds the number of ids in one IN list, since SQLite limits the bound parameters of a
// statement. A page of 1,000 messages is looked up in runs of 400, 400 and 200, each with one more
// parameter for the conversation.
constexpr std::size_t storedLookupChunk = 400;
// Size of one message row: the recorded size, else the length of the stored body, else zero. The
// totals and the per-page lookup share this expression, so that what is subtracted for a replaced
// message matches what was added for it.
constexpr const char* storedSize = "COALESCE(size_bytes, length(body_enc), 0)";
// Marks a conversation as holding nothing but keeps its row and last_opened_ms. It changes nothing
// when the conversation has no row.
constexpr const char* resetRow =
    "UPDATE conversation_detail_cache SET state = 'none', loaded_from_seq = NULL, loaded_to_seq = NULL, "
    "fetched_ms = "
    "NULL, evict_after_ms = NULL, message_count = 0, bytes = 0 WHERE conversation_id = ?";

std::int64_t wallClock() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Standard base64 with padding. Each group of three bytes becomes four characters of six bits.
std::string base64(const std::vector<std::uint8_t>& bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The bytes sit in the top of a 24-bit group, and those missing from a short last group
        // stay zero.
        std::uint32_t chunk = static_cast<std::uint32_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            chunk |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            chunk |= bytes[i + 2];
        text.push_back(alphabet[(chunk >> 18) & 63]);
        text.push_back(alphabet[(chunk >> 12) & 63]);
        // A short last group is padded to four characters. The single byte 0xFF gives the six-bit
        // values 63 and 48, then two pads: "/w==".
        text.push_back(i + 1 < bytes.size() ? alphabet[(chunk >> 6) & 63] : '=');
        text.push_back(i + 2 < bytes.size() ? alphabet[chunk & 63] : '=');
    }
    return text;
}

// Reads columns by name, so a query passed here must select all of recordColumns. A state text the
// enum does not know reads as none instead of failing the whole record.
DetailCacheRecord decode(const db::SQLiteRow& row) {
    return DetailCacheRecord{
        .conversationID = row.text("conversation_id"),
        .state = db::fromRawValue<DetailCacheState>(row.text("state")).value_or(DetailCacheState::none),
        .loadedFromSeq = row.optionalInt64("loaded_from_seq"),
        .loadedToSeq = row.optionalInt64("loaded_to_seq"),
        .messageCount = row.int64("message_count"),
        .bytes = row.int64("bytes"),
        .lastOpenedMs = row.optionalInt64("last_opened_ms"),
        .fetchedMs = row.optionalInt64("fetched_ms"),
        .evictAfterMs = row.optionalInt64("evict_after_ms")};
}

constexpr const char* recordColumns =
    "conversation_id, state, loaded_from_seq, loaded_to_seq, message_count, bytes, "
    "last_opened_ms, fetched_ms, evict_after_ms";

std::optional<DetailCacheRecord> readRecord(db::KXDB& database, const std::string& conversationID) {
    auto row = database.queryOne(std::string("SELECT ") + recordColumns +
                                     " FROM conversation_detail_cache WHERE conversation_id = ?",
                                 {conversationID});
    if (!row)
        return std::nullopt;
    return decode(*row);
}

// Rebuilds count, range and bytes from the message table, leaving state and times to the caller.
// Messages without a sequence number count towards the first and last of these but not the range,
// because MIN and MAX skip NULL. With no messages the aggregate still yields one row, which sets
// the count and bytes to 0 and the range to NULL. Callers run it inside their own transaction.
void recomputeAggregates(db::KXDB& database, const std::string& conversationID) {
    auto row =
        database.queryOne(std::string("SELECT COUNT(*) AS count, MIN(seq) AS from_seq, MAX(seq) AS to_seq, "
                                      "COALESCE(SUM(") +
                              storedSize + "), 0) AS total FROM message WHERE conversation_id = ?",
                          {conversationID});
    if (!row)
        return;
    database.execute(
        "UPDATE conversation_detail_cache SET message_count = ?, loaded_from_seq = ?, loaded_to_seq = ?, "
        "bytes = ? WHERE conversation_id = ?",
        {row->int64("count"), row->optionalInt64("from_seq"), row->optionalInt64("to_seq"),
         row->int64("total"), conversationID});
}

// Writes one message in one of two ways. With ignoreExisting a row already stored under that id
// stays as it is; otherwise its sequence, role, kind, creation time, origin ids, body and size are
// replaced, while the conversation it belongs to is not changed. An unknown role is stored as
// "system", and an absent body is passed as an empty blob.
void writeMessage(db::KXDB& database, const std::string& conversationID, const DetailCachePersistItem& item,
                  bool ignoreExisting) {
    static const std::set<std::string> roles{"user", "agent", "system", "tool"};
    const std::string columns =
        "(message_id, conversation_id, session_id, seq, role, kind, origin, created_ms, "
        "native_record_id, origin_local_id, body_enc, body_format, size_bytes, v) VALUES (?, ?, "
        "NULL, ?, ?, ?, 'agent', ?, ?, ?, ?, 'aes-gcm-v1', ?, 1)";
    std::string sql = ignoreExisting
                          ? "INSERT OR IGNORE INTO message " + columns
                          : "INSERT INTO message " + columns +
                                " ON CONFLICT(message_id) DO UPDATE SET seq = excluded.seq, role = "
                                "excluded.role, kind = excluded.kind, created_ms = excluded.created_ms, "
                                "native_record_id = excluded.native_record_id, origin_local_id = "
                                "excluded.origin_local_id, body_enc = excluded.body_enc, size_bytes = "
                                "excluded.size_bytes";
    database.execute(sql,
                     {item.messageID, conversationID, item.seq, roles.count(item.role) ? item.role : "system",
                      item.kind, item.createdMs, item.nativeRecordID, item.originLocalID,
                      SQLiteValue(item.bodyEnc.value_or(SQLiteValue::Blob{})), item.sizeBytes});
}

/// How many of the page's messages are stored already, and their stored bytes.
std::pair<std::int64_t, std::int64_t> alreadyStored(db::KXDB& database, const std::string& conversationID,
                                                    const std::vector<DetailCachePersistItem>& messages) {
    std::int64_t count = 0, bytes = 0;
    for (std::size_t start = 0; start < messages.size(); start += storedLookupChunk) {
        const auto end = std::min(messages.size(), start + storedLookupChunk);
        std::string sql = std::string("SELECT message_id, ") + storedSize +
                          " AS stored_bytes FROM message WHERE conversation_id = ? AND message_id IN (";
        std::vector<SQLiteValue> values{conversationID};
        for (auto i = start; i < end; ++i) {
            sql += i == start ? "?" : ",?";
            values.emplace_back(messages[i].messageID);
        }
        sql += ")";
        for (const auto& row : database.query(sql, values)) {
            ++count;
            try {
                bytes = MessageStore::saturatingAdd(bytes, row.optionalInt64("stored_bytes").value_or(0));
            } catch (...) {
                // A size stored as a blob counts as nothing; the message itself still counts.
            }
        }
    }
    return {count, bytes};
}

} // namespace

// Two values can only overflow when they have the same sign, so the sign of b tells which limit
// was passed: the maximum plus 1 stays at the maximum, the minimum plus -1 at the minimum. Expiry
// times rely on this, so a huge lifetime means "very late" and does not wrap into the past.
std::int64_t MessageStore::saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

// Holds the database by pointer without owning it, so the database must outlive the store. An
// empty clock is replaced by the system time in milliseconds.
MessageStore::MessageStore(db::KXDB& database, Clock now)
    : database_(&database)
    , now_(now ? std::move(now) : Clock(wallClock)) {}

// A session leads to its conversation either as the primary session or through an alias of kind
// 'session'. UNION folds the same conversation found both ways into one row, and no match gives no
// value.
std::optional<std::string> MessageStore::conversationID(const std::string& sessionID) const {
    return database_->scalarText(
        "SELECT conversation_id FROM conversation WHERE primary_session_id = ? UNION SELECT "
        "conversation_id FROM conversation_alias WHERE kind = 'session' AND value = ? LIMIT 1",
        {sessionID, sessionID});
}

bool MessageStore::conversationExists(const std::string& conversationID) const {
    return database_->queryOne("SELECT 1 FROM conversation WHERE conversation_id = ?", {conversationID})
        .has_value();
}

// A conversation without a cache row and one whose state text is unknown both read as none; use
// record() to tell whether a row exists.
DetailCacheState MessageStore::state(const std::string& conversationID) const {
    auto text = database_->scalarText("SELECT state FROM conversation_detail_cache WHERE conversation_id = ?",
                                      {conversationID});
    if (!text)
        return DetailCacheState::none;
    return db::fromRawValue<DetailCacheState>(*text).value_or(DetailCacheState::none);
}

std::optional<DetailCacheRecord> MessageStore::record(const std::string& conversationID) const {
    return readRecord(*database_, conversationID);
}

// SQLite sorts NULL first in ascending order, so cached conversations with no open time come
// before the least recently opened. Rows in state 'loading' or 'none' are left out.
std::vector<DetailCacheRecord> MessageStore::lruCandidates(int limit) const {
    std::vector<DetailCacheRecord> records;
    for (const auto& row :
         database_->query(std::string("SELECT ") + recordColumns +
                              " FROM conversation_detail_cache WHERE state IN ('partial','full') "
                              "ORDER BY last_opened_ms ASC LIMIT ?",
                          {std::int64_t{limit}}))
        records.push_back(decode(row));
    return records;
}

// Asks SQLite how it would run the lruCandidates query. The filter and order are written out a
// second time here, so a change to one query has to be made in the other for the plan to stay
// meaningful.
std::vector<std::string> MessageStore::lruQueryPlan() const {
    std::vector<std::string> lines;
    for (const auto& row :
         database_->query(std::string("EXPLAIN QUERY PLAN SELECT ") + recordColumns +
                          " FROM conversation_detail_cache WHERE state IN ('partial','full') ORDER "
                          "BY last_opened_ms ASC LIMIT 200")) {
        std::string detail;
        try {
            detail = row.optionalText("detail").value_or("");
        } catch (...) {
            // A plan row without readable detail shows as an empty line.
        }
        lines.push_back(std::move(detail));
    }
    return lines;
}

// Marks an open in progress, creating the cache row if needed. A conversation already partial or
// full keeps that state, so its messages still count as cached during a refetch, and an earlier
// fetched_ms survives because the update does not set it. The expiry moves with the open: at time
// 1,000 with a lifetime of 500 it becomes 1,500.
void MessageStore::beginLoading(const std::string& conversationID, std::int64_t ttlMs) const {
    const auto now = now_();
    database_->transaction([&](db::KXDB& database) {
        database.execute(
            "INSERT INTO conversation_detail_cache (conversation_id, state, last_opened_ms, fetched_ms, "
            "evict_after_ms) VALUES (?, 'loading', ?, NULL, ?) ON CONFLICT(conversation_id) DO UPDATE SET "
            "state = CASE WHEN conversation_detail_cache.state IN ('partial', 'full') THEN "
            "conversation_detail_cache.state ELSE 'loading' END, last_opened_ms = excluded.last_opened_ms, "
            "evict_after_ms = excluded.evict_after_ms",
            {conversationID, now, saturatingAdd(now, ttlMs)});
    });
}

// Renews the open time, which orders lruCandidates, and the expiry. It is a plain update, so a
// conversation without a cache row gets none from it.
void MessageStore::recordOpened(const std::string& conversationID, std::int64_t at,
                                std::int64_t ttlMs) const {
    database_->execute("UPDATE conversation_detail_cache SET last_opened_ms = ?, evict_after_ms = ? WHERE "
                       "conversation_id = ?",
                       {at, saturatingAdd(at, ttlMs), conversationID});
}

// Settles the row after a failed open by what is stored, not by the state it was in. Any messages
// at all make it partial, even if it was full before; no messages reset it.
void MessageStore::recordOpenFailure(const std::string& conversationID) const {
    const auto now = now_();
    database_->transaction([&](db::KXDB& database) {
        auto count =
            database.scalarInt64("SELECT COUNT(*) FROM message WHERE conversation_id = ?", {conversationID})
                .value_or(0);
        if (count > 0) {
            // Fills only times that are missing. With no fetch time, an open at 700 and the clock
            // at 1,000, fetched_ms becomes 700.
            database.execute(
                "UPDATE conversation_detail_cache SET state = 'partial', fetched_ms = COALESCE(fetched_ms, "
                "last_opened_ms, ?), evict_after_ms = COALESCE(evict_after_ms, ?) WHERE conversation_id = ?",
                {now, now, conversationID});
            recomputeAggregates(database, conversationID);
        } else {
            database.execute(resetRow, {conversationID});
        }
    });
}

// Stores messages and rewrites the cache row in one transaction. `fetched` separates a page from
// the provider, which settles partial or full, from a live message, which mostly keeps the state.
// `recompute` chooses between recounting the whole table and adjusting the previous totals by this
// page. Without `ttlMs` the earlier expiry is kept.
DetailCacheRecord MessageStore::upsert(const std::string& conversationID,
                                       const std::vector<DetailCachePersistItem>& messages,
                                       std::optional<bool> hasMore, bool fetched,
                                       std::optional<std::int64_t> ttlMs, bool recompute, bool ignoreExisting,
                                       const std::function<void()>& beforeCommit) const {
    const auto now = now_();
    database_->transaction([&](db::KXDB& database) {
        // Makes sure a row exists, since the closing UPDATE would otherwise match nothing and the
        // totals would be lost.
        database.execute(
            "INSERT OR IGNORE INTO conversation_detail_cache (conversation_id, state, message_count, "
            "bytes) VALUES (?, 'none', 0, 0)",
            {conversationID});
        // Taken before any message is written: the adjusted totals, the kept state and the kept
        // times all start from these values.
        auto previous = readRecord(database, conversationID);
        std::int64_t count = 0, bytes = 0;
        std::optional<std::int64_t> lowest, highest;
        auto recounted = [&] {
            recomputeAggregates(database, conversationID);
            if (auto row = readRecord(database, conversationID)) {
                count = row->messageCount;
                bytes = row->bytes;
                lowest = row->loadedFromSeq;
                highest = row->loadedToSeq;
            }
        };
        if (recompute || !previous) {
            for (const auto& message : messages)
                writeMessage(database, conversationID, message, ignoreExisting);
            recounted();
        } else {
            // The lookup has to come before the writes. Afterwards the page's new messages would
            // be found too, and would be taken off the totals as if they had been there already.
            auto [existingCount, existingBytes] = alreadyStored(database, conversationID, messages);
            std::int64_t incoming = 0;
            for (const auto& message : messages)
                incoming = saturatingAdd(incoming, message.sizeBytes);
            for (const auto& message : messages)
                writeMessage(database, conversationID, message, ignoreExisting);
            // Replaced messages are taken out and the whole page is added. From 10 messages and
            // 5,000 bytes, a page of 3 with 900 bytes, one of them already stored at 200 bytes,
            // gives 10 + 3 - 1 = 12 messages and 5,000 - 200 + 900 = 5,700 bytes.
            count = previous->messageCount + static_cast<std::int64_t>(messages.size()) - existingCount;
            bytes = saturatingAdd(saturatingAdd(previous->bytes, -existingBytes), incoming);
            lowest = previous->loadedFromSeq;
            highest = previous->loadedToSeq;
            for (const auto& message : messages)
                if (message.seq) {
                    // The range only widens here: 40 to 60 with a message at 35 becomes 35 to 60.
                    // The first sequenced message of an empty range sets both ends.
                    lowest = lowest ? std::min(*lowest, *message.seq) : *message.seq;
                    highest = highest ? std::max(*highest, *message.seq) : *message.seq;
                }
            // The row disagrees with its messages (another writer removed some): count them again
            // rather than store a total below zero, which the table refuses.
            if (count < 0 || bytes < 0)
                recounted();
        }
        std::string stateText;
        std::optional<std::int64_t> fetchedMs;
        if (count > 0) {
            if (fetched) {
                // Full needs proof: an explicit "no more", or a lowest sequence of 1 or less. An
                // absent hasMore is not equal to false, so it proves nothing by itself.
                const bool full = hasMore == false || (lowest && *lowest < 2);
                stateText = full ? "full" : "partial";
                fetchedMs = now;
            } else {
                // A live message says nothing about older history, so it only lifts none to
                // partial. A row in 'loading' stays there until the open finishes or fails.
                auto kept = previous ? previous->state : DetailCacheState::none;
                stateText = kept == DetailCacheState::none ? "partial" : std::string(db::rawValue(kept));
                fetchedMs =
                    previous && previous->fetchedMs ? previous->fetchedMs : std::optional<std::int64_t>(now);
            }
        } else {
            // With no messages the state is none and the range is cleared, but a fetch still
            // records its time, which separates "fetched and empty" from "not fetched".
            stateText = "none";
            count = 0;
            bytes = 0;
            lowest.reset();
            highest.reset();
            if (fetched)
                fetchedMs = now;
        }
        std::optional<std::int64_t> evictAfter = ttlMs
                                                     ? std::optional<std::int64_t>(saturatingAdd(now, *ttlMs))
                                                     : (previous ? previous->evictAfterMs : std::nullopt);
        database.execute(
            "UPDATE conversation_detail_cache SET state = ?, loaded_from_seq = ?, loaded_to_seq = ?, "
            "message_count = ?, bytes = ?, fetched_ms = ?, evict_after_ms = ? WHERE conversation_id = ?",
            {stateText, lowest, highest, count, bytes, fetchedMs, evictAfter, conversationID});
        // Runs after the last write, while the transaction is still open.
        if (beforeCommit)
            beforeCommit();
    });
    // Read back after the transaction, so the caller gets the row as stored, including the open
    // time that upsert does not set.
    if (auto stored = record(conversationID))
        return *stored;
    return DetailCacheRecord{.conversationID = conversationID};
}

// Selects from the newest end so that the limit keeps the latest messages, then reverses them.
// With sequences 1 to 10, `before` 8 and a limit of 3, the query yields 7, 6, 5 and the caller
// gets 5, 6, 7. Messages without a sequence number are left out because they have no place in this
// order.
std::vector<kit::SessionMessage> MessageStore::loadMessages(const std::string& conversationID,
                                                            std::optional<std::int64_t> before,
                                                            int limit) const {
    std::string sql =
        "SELECT message_id, seq, origin_local_id, body_enc, created_ms FROM message WHERE conversation_id "
        "= ? AND seq IS NOT NULL";
    std::vector<SQLiteValue> values{conversationID};
    if (before) {
        sql += " AND seq < ?";
        values.emplace_back(*before);
    }
    sql += " ORDER BY seq DESC LIMIT ?";
    values.emplace_back(std::int64_t{limit});
    std::vector<kit::SessionMessage> messages;
    for (const auto& row : database_->query(sql, values)) {
        kit::SessionMessage message;
        try {
            message.id = row.text("message_id");
            message.seq = row.int64("seq");
            message.createdAt = message.updatedAt = row.int64("created_ms");
        } catch (...) {
            // A message without a readable id, sequence or time cannot be placed, so it is
            // skipped. The limit was already applied in the query, so the page can come back
            // shorter than `limit` while older messages remain.
            continue;
        }
        try {
            message.localId = row.optionalText("origin_local_id");
        } catch (...) {
            // An unreadable origin id reads as none: the message only loses its match with a local echo.
        }
        std::string body;
        try {
            if (auto blob = row.optionalBlob("body_enc"))
                body = base64(*blob);
        } catch (...) {
            // The message is kept with an empty body rather than dropped from the page.
        }
        message.content = kit::EncryptedEnvelope{.t = "encrypted", .c = std::move(body)};
        messages.push_back(std::move(message));
    }
    std::reverse(messages.begin(), messages.end());
    return messages;
}

bool MessageStore::hasMessages(const std::string& conversationID) const {
    return database_->queryOne("SELECT 1 FROM message WHERE conversation_id = ? LIMIT 1", {conversationID})
        .has_value();
}

// Adds up the message rows themselves, whatever state their conversations are in. totalBytes
// instead trusts the cache rows and counts only partial and full ones, so the two can differ, for
// example while a conversation is 'loading'.
std::int64_t MessageStore::totalMessageBytes() const {
    return database_->scalarInt64(std::string("SELECT COALESCE(SUM(") + storedSize + "), 0) FROM message")
        .value_or(0);
}

std::int64_t MessageStore::totalBytes() const {
    return database_
        ->scalarInt64(
            "SELECT COALESCE(SUM(bytes), 0) FROM conversation_detail_cache WHERE state IN ('partial','full')")
        .value_or(0);
}

// Removes one conversation's search entries, messages and totals together, so search does not keep
// pointing at messages that are gone. The result tells whether there were messages to delete,
// counted before the delete.
bool MessageStore::deleteDetail(const std::string& conversationID) const {
    return database_->transaction([&](db::KXDB& database) {
        auto count =
            database.scalarInt64("SELECT COUNT(*) FROM message WHERE conversation_id = ?", {conversationID})
                .value_or(0);
        SearchIndexer(database, now_).removeMessages(conversationID);
        database.execute("DELETE FROM message WHERE conversation_id = ?", {conversationID});
        database.execute(resetRow, {conversationID});
        return count > 0;
    });
}

void MessageStore::deleteAllDetail() const {
    database_->transaction([&](db::KXDB& database) {
        SearchIndexer indexer(database, now_);
        // The indexer clears one conversation at a time, so the ids are gathered from the message
        // table while it still has its rows.
        for (const auto& row : database.query("SELECT DISTINCT conversation_id FROM message")) {
            std::optional<std::string> id;
            try {
                id = row.optionalText("conversation_id");
            } catch (...) {
                // A row whose id cannot be read names no conversation to clear.
            }
            if (id)
                indexer.removeMessages(*id);
        }
        database.execute("DELETE FROM message");
        database.execute(
            "UPDATE conversation_detail_cache SET state = 'none', loaded_from_seq = NULL, loaded_to_seq = "
            "NULL, fetched_ms = NULL, evict_after_ms = NULL, message_count = 0, bytes = 0 WHERE state != "
            "'none'");
    });
}

// Settles rows left in 'loading', such as by a process that stopped during an open. Those with
// messages become partial with fresh totals, and the others are reset. The ids returned cover both
// outcomes. Run during a live open, it would settle that one too.
std::vector<std::string> MessageStore::recoverInterrupted(std::optional<std::int64_t> now) const {
    const auto time = now ? *now : now_();
    std::vector<std::string> ids;
    for (const auto& row :
         database_->query("SELECT conversation_id FROM conversation_detail_cache WHERE state = "
                          "'loading'"))
        try {
            ids.push_back(row.text("conversation_id"));
        } catch (...) {
            // A row whose id cannot be read cannot be reset; it stays as it is and is skipped again next
            // time.
        }
    if (ids.empty())
        return ids;
    database_->transaction([&](db::KXDB& database) {
        for (const auto& id : ids) {
            auto count = database.scalarInt64("SELECT COUNT(*) FROM message WHERE conversation_id = ?", {id})
                             .value_or(0);
            if (count > 0) {
                // Prefers the known fetch time, then the open time, then the given time. Unlike
                // recordOpenFailure it leaves a missing expiry missing.
                database.execute("UPDATE conversation_detail_cache SET state = 'partial', fetched_ms = "
                                 "COALESCE(fetched_ms, last_opened_ms, ?) WHERE conversation_id = ?",
                                 {time, id});
                recomputeAggregates(database, id);
            } else {
                database.execute(resetRow, {id});
            }
        }
    });
    return ids;
}

// Merges a preview: an absent text keeps the one already stored, so either side can be updated
// alone, and updated_ms does not move back if the clock does. The EXISTS test makes the call do
// nothing for an unknown conversation. SQLite also needs a WHERE on the SELECT here, or it could
// read ON CONFLICT as part of a join.
void MessageStore::recordPreview(const std::string& conversationID,
                                 const std::optional<std::string>& firstUserText,
                                 const std::optional<std::string>& lastAgentText) const {
    database_->execute(
        "INSERT INTO conversation_preview (conversation_id, first_user_text, last_agent_text, "
        "updated_ms) SELECT ?, ?, ?, ? WHERE EXISTS (SELECT 1 FROM conversation WHERE conversation_id = "
        "?) ON CONFLICT(conversation_id) DO UPDATE SET first_user_text = "
        "COALESCE(excluded.first_user_text, conversation_preview.first_user_text), last_agent_text = "
        "COALESCE(excluded.last_agent_text, conversation_preview.last_agent_text), updated_ms = "
        "MAX(conversation_preview.updated_ms, excluded.updated_ms)",
        {conversationID, firstUserText, lastAgentText, now_(), conversationID});
}

} // namespace zentrova::store
