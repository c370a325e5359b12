/*
 * Maps the cache bookkeeping of one conversation between its struct and its SQLite row. Values are
 * read and written by column name, so the schema, fromRow and storedValues have to agree on the
 * nine names.
 */
#include "db/Models/ConversationDetailCache.hpp"

namespace zentrova::db {

const KXDBTableSchema& ConversationDetailCache::table() {
    using Kind = KXDBColumnSchema::Kind;
    // The first flag is true for exactly the five columns whose members are optional; a column
    // that becomes nullable needs its flag, member type and getter changed together. The
    // conversation id alone is the key, so a conversation has one row at most.
    static const KXDBTableSchema schema{"conversation_detail_cache",
                                        {
                                            {"conversation_id", Kind::text, false, false},
                                            {"state", Kind::text, false, true},
                                            {"loaded_from_seq", Kind::integer, true, false},
                                            {"loaded_to_seq", Kind::integer, true, false},
                                            {"message_count", Kind::integer, false, true},
                                            {"bytes", Kind::integer, false, true},
                                            {"last_opened_ms", Kind::integer, true, false},
                                            {"fetched_ms", Kind::integer, true, false},
                                            {"evict_after_ms", Kind::integer, true, false},
                                        },
                                        {"conversation_id"},
                                        std::nullopt};
    return schema;
}

ConversationDetailCache ConversationDetailCache::fromRow(const SQLiteRow& row) {
    ConversationDetailCache out;
    out.conversationID = row.text("conversation_id");
    out.state = row.enumeration<ConversationDetailCacheState>("state", "conversation_detail_cache");
    // Both ends of the range may be absent, which differs from zero: a null loaded_from_seq gives
    // an empty optional, while a stored 0 gives a range starting at sequence 0.
    out.loadedFromSeq = row.optionalInt64("loaded_from_seq");
    out.loadedToSeq = row.optionalInt64("loaded_to_seq");
    out.messageCount = row.int64("message_count");
    out.bytes = row.int64("bytes");
    out.lastOpenedMs = row.optionalInt64("last_opened_ms");
    out.fetchedMs = row.optionalInt64("fetched_ms");
    out.evictAfterMs = row.optionalInt64("evict_after_ms");
    return out;
}

// Copies the members as they stand, without checking that the range, the counts and the state fit
// together.
KXDBStoredValues ConversationDetailCache::storedValues() const {
    return {
        {"conversation_id", SQLiteValue(conversationID)},
        {"state", SQLiteValue(std::string(rawValue(state)))},
        {"loaded_from_seq", SQLiteValue(loadedFromSeq)},
        {"loaded_to_seq", SQLiteValue(loadedToSeq)},
        {"message_count", SQLiteValue(messageCount)},
        {"bytes", SQLiteValue(bytes)},
        {"last_opened_ms", SQLiteValue(lastOpenedMs)},
        {"fetched_ms", SQLiteValue(fetchedMs)},
        {"evict_after_ms", SQLiteValue(evictAfterMs)},
    };
}

} // namespace zentrova::db
