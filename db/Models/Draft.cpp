/*
 * Maps a draft between its struct and its SQLite row. The schema, fromRow and storedValues share
 * one set of column names, and a draft written and read back goes through all twelve of them.
 */
#include "db/Models/Draft.hpp"

namespace zentrova::db {

const KXDBTableSchema& Draft::table() {
    using Kind = KXDBColumnSchema::Kind;
    // The key is the draft's own id, not the conversation's, so the schema's key allows several
    // drafts for one conversation. Naming deleted_ms as the soft-delete column lets a deleted
    // draft remain as a row.
    static const KXDBTableSchema schema{"draft",
                                        {
                                            {"draft_id", Kind::text, false, false},
                                            {"scope", Kind::text, false, false},
                                            {"conversation_id", Kind::text, true, false},
                                            {"text", Kind::text, false, true},
                                            {"fields_json", Kind::text, true, false},
                                            {"attachments_json", Kind::text, true, false},
                                            {"updated_ms", Kind::integer, false, false},
                                            {"v", Kind::integer, false, true},
                                            {"created_ms", Kind::integer, false, false},
                                            {"rev", Kind::integer, false, true},
                                            {"deleted_ms", Kind::integer, true, false},
                                            {"origin_device_id", Kind::text, true, false},
                                        },
                                        {"draft_id"},
                                        std::string("deleted_ms")};
    return schema;
}

Draft Draft::fromRow(const SQLiteRow& row) {
    Draft out;
    out.draftID = row.text("draft_id");
    out.scope = row.enumeration<DraftScope>("scope", "draft");
    // Nullable, so a draft can exist without belonging to a conversation.
    out.conversationID = row.optionalText("conversation_id");
    // The text is required: a draft with nothing typed holds an empty string, not null.
    out.text = row.text("text");
    // Both JSON columns are carried as plain text and not parsed here, so malformed JSON passes
    // through this mapping unnoticed.
    out.fieldsJSON = row.optionalText("fields_json");
    out.attachmentsJSON = row.optionalText("attachments_json");
    out.updatedMs = row.int64("updated_ms");
    out.v = row.int64("v");
    out.createdMs = row.int64("created_ms");
    out.rev = row.int64("rev");
    out.deletedMs = row.optionalInt64("deleted_ms");
    out.originDeviceID = row.optionalText("origin_device_id");
    return out;
}

KXDBStoredValues Draft::storedValues() const {
    // The scope is written as its word, the form fromRow expects back. deleted_ms goes out like
    // the other columns, so storing a struct whose deletedMs is empty carries that emptiness
    // along.
    return {
        {"draft_id", SQLiteValue(draftID)},
        {"scope", SQLiteValue(std::string(rawValue(scope)))},
        {"conversation_id", SQLiteValue(conversationID)},
        {"text", SQLiteValue(text)},
        {"fields_json", SQLiteValue(fieldsJSON)},
        {"attachments_json", SQLiteValue(attachmentsJSON)},
        {"updated_ms", SQLiteValue(updatedMs)},
        {"v", SQLiteValue(v)},
        {"created_ms", SQLiteValue(createdMs)},
        {"rev", SQLiteValue(rev)},
        {"deleted_ms", SQLiteValue(deletedMs)},
        {"origin_device_id", SQLiteValue(originDeviceID)},
    };
}

} // namespace zentrova::db
