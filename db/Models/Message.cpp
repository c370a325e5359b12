/*
 * Carries a Message to and from a row of the message table. The schema, fromRow and storedValues
 * repeat the same fifteen column names, so a change to one has to reach the others. The body
 * crosses as the bytes it is stored in: nothing here encodes, decodes or decrypts it, and
 * body_format travels beside it to tell a reader how to treat it.
 */
#include "db/Models/Message.hpp"

namespace zentrova::db {

const KXDBTableSchema& Message::table() {
    using Kind = KXDBColumnSchema::Kind;
    // The key is message_id alone; conversation, session and seq are ordinary columns here, and
    // the last two may be null. body_enc is the one blob column. The nullopt at the end means
    // there is no soft-delete column.
    static const KXDBTableSchema schema{"message",
                                        {
                                            {"message_id", Kind::text, false, false},
                                            {"conversation_id", Kind::text, false, false},
                                            {"session_id", Kind::text, true, false},
                                            {"seq", Kind::integer, true, false},
                                            {"role", Kind::text, false, false},
                                            {"kind", Kind::text, false, false},
                                            {"origin", Kind::text, true, false},
                                            {"created_ms", Kind::integer, false, false},
                                            {"native_record_id", Kind::text, true, false},
                                            {"origin_local_id", Kind::text, true, false},
                                            {"body_enc", Kind::blob, true, false},
                                            {"body_format", Kind::text, true, false},
                                            {"size_bytes", Kind::integer, true, false},
                                            {"source_ref", Kind::text, true, false},
                                            {"v", Kind::integer, false, true},
                                        },
                                        {"message_id"},
                                        std::nullopt};
    return schema;
}

Message Message::fromRow(const SQLiteRow& row) {
    Message out;
    out.messageID = row.text("message_id");
    out.conversationID = row.text("conversation_id");
    out.sessionID = row.optionalText("session_id");
    out.seq = row.optionalInt64("seq");
    out.role = row.enumeration<MessageRole>("role", "message");
    // Read as plain text, unlike role and origin, so a kind that this code has no name for still
    // loads and is written back unchanged.
    out.kind = row.text("kind");
    out.origin = row.optionalEnumeration<MessageOrigin>("origin", "message");
    out.createdMs = row.int64("created_ms");
    out.nativeRecordID = row.optionalText("native_record_id");
    out.originLocalID = row.optionalText("origin_local_id");
    // Bytes, format, size and source reference are read independently of each other. Each may be
    // absent, so code that uses the body has to test for it first.
    out.bodyEnc = row.optionalBlob("body_enc");
    out.bodyFormat = row.optionalEnumeration<MessageBodyFormat>("body_format", "message");
    out.sizeBytes = row.optionalInt64("size_bytes");
    out.sourceRef = row.optionalText("source_ref");
    out.v = row.int64("v");
    return out;
}

KXDBStoredValues Message::storedValues() const {
    // The optional enums, origin and body_format, are tested before rawValue is called on them,
    // and an empty one becomes a default-constructed SQLiteValue. A set one is written as text:
    // MessageBodyFormat::aesGcmV1 becomes "aes-gcm-v1". The role is required, so it needs no such
    // test.
    return {
        {"message_id", SQLiteValue(messageID)},
        {"conversation_id", SQLiteValue(conversationID)},
        {"session_id", SQLiteValue(sessionID)},
        {"seq", SQLiteValue(seq)},
        {"role", SQLiteValue(std::string(rawValue(role)))},
        {"kind", SQLiteValue(kind)},
        {"origin", origin ? SQLiteValue(std::string(rawValue(*origin))) : SQLiteValue()},
        {"created_ms", SQLiteValue(createdMs)},
        {"native_record_id", SQLiteValue(nativeRecordID)},
        {"origin_local_id", SQLiteValue(originLocalID)},
        {"body_enc", SQLiteValue(bodyEnc)},
        {"body_format", bodyFormat ? SQLiteValue(std::string(rawValue(*bodyFormat))) : SQLiteValue()},
        {"size_bytes", SQLiteValue(sizeBytes)},
        {"source_ref", SQLiteValue(sourceRef)},
        {"v", SQLiteValue(v)},
    };
}

} // namespace zentrova::db
