/*
 * Loads and stores how far a conversation has been read. fromRow() and storedValues() mirror each
 * other over the columns declared in table(), so a position that is loaded and saved unchanged
 * keeps its empty optionals as well as its timestamps.
 */
#include "db/Models/ReadPosition.hpp"

namespace zentrova::db {

const KXDBTableSchema& ReadPosition::table() {
    using Kind = KXDBColumnSchema::Kind;
    // With conversation_id as the whole key, a conversation has a single position, and a newer one
    // has to replace it rather than be added beside it.
    static const KXDBTableSchema schema{"read_position",
                                        {
                                            {"conversation_id", Kind::text, false, false},
                                            {"last_read_message_id", Kind::text, true, false},
                                            {"last_read_created_ms", Kind::integer, false, false},
                                            {"last_read_seq", Kind::integer, true, false},
                                            {"anchor_offset", Kind::real, true, false},
                                            {"created_ms", Kind::integer, false, false},
                                            {"updated_ms", Kind::integer, false, false},
                                            {"v", Kind::integer, false, true},
                                        },
                                        {"conversation_id"},
                                        std::nullopt};
    return schema;
}

ReadPosition ReadPosition::fromRow(const SQLiteRow& row) {
    ReadPosition out;
    out.conversationID = row.text("conversation_id");
    // The message id and the sequence number may be missing, but the creation time below is
    // required, so the time is the one part of the position that is present in every row.
    out.lastReadMessageID = row.optionalText("last_read_message_id");
    out.lastReadCreatedMs = row.int64("last_read_created_ms");
    out.lastReadSeq = row.optionalInt64("last_read_seq");
    // The offset is a floating-point number that may be absent; an empty optional says that none
    // was saved, whereas 0.0 is a real offset.
    out.anchorOffset = row.optionalReal("anchor_offset");
    out.createdMs = row.int64("created_ms");
    out.updatedMs = row.int64("updated_ms");
    out.v = row.int64("v");
    return out;
}

KXDBStoredValues ReadPosition::storedValues() const {
    return {
        {"conversation_id", SQLiteValue(conversationID)},
        {"last_read_message_id", SQLiteValue(lastReadMessageID)},
        {"last_read_created_ms", SQLiteValue(lastReadCreatedMs)},
        {"last_read_seq", SQLiteValue(lastReadSeq)},
        {"anchor_offset", SQLiteValue(anchorOffset)},
        {"created_ms", SQLiteValue(createdMs)},
        {"updated_ms", SQLiteValue(updatedMs)},
        {"v", SQLiteValue(v)},
    };
}

} // namespace zentrova::db
