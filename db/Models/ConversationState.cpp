/*
 * Maps the user's list state of a conversation between its struct and its SQLite row. The schema
 * lists the columns the model owns, fromRow reads them by name and storedValues returns them by
 * the same names. A column added to one of the three has to be added to the others, or its value
 * is lost on the way in or out.
 */
#include "db/Models/ConversationState.hpp"

namespace zentrova::db {

const KXDBTableSchema& ConversationState::table() {
    using Kind = KXDBColumnSchema::Kind;
    // Flags are integer columns, as SQLite has no boolean type. The nullable columns, marked by
    // the first flag, are the ones with optional members.
    static const KXDBTableSchema schema{"conversation_state",
                                        {
                                            {"conversation_id", Kind::text, false, false},
                                            {"pinned", Kind::integer, false, true},
                                            {"pinned_at_ms", Kind::integer, true, false},
                                            {"archived", Kind::integer, false, true},
                                            {"archived_at_ms", Kind::integer, true, false},
                                            {"hidden", Kind::integer, false, true},
                                            {"hidden_at_ms", Kind::integer, true, false},
                                            {"purged", Kind::integer, false, true},
                                            {"purged_at_ms", Kind::integer, true, false},
                                            {"unread", Kind::integer, false, true},
                                            {"read_through_ms", Kind::integer, true, false},
                                            {"updated_ms", Kind::integer, false, false},
                                            {"v", Kind::integer, false, true},
                                            {"archive_reason", Kind::text, true, false},
                                            {"created_ms", Kind::integer, false, false},
                                            {"rev", Kind::integer, false, true},
                                            {"deleted_ms", Kind::integer, true, false},
                                            {"origin_device_id", Kind::text, true, false},
                                        },
                                        {"conversation_id"},
                                        std::string("deleted_ms")};
    // The reference stays valid for the rest of the program, since the schema is a local static
    // built on the first call; C++ makes that first build happen once even with several threads.
    return schema;
}

// Fills a local struct and returns it at the end, so a getter that throws leaves the caller
// without a half-filled state. Reading follows the schema's column order, which decides the column
// reported when several are bad.
ConversationState ConversationState::fromRow(const SQLiteRow& row) {
    ConversationState out;
    out.conversationID = row.text("conversation_id");
    // Each flag and its time are read separately, and nothing here ties them together: a row with
    // pinned set and a null pinned_at_ms loads as pinned with no time.
    out.pinned = row.boolean("pinned");
    out.pinnedAtMs = row.optionalInt64("pinned_at_ms");
    out.archived = row.boolean("archived");
    out.archivedAtMs = row.optionalInt64("archived_at_ms");
    out.hidden = row.boolean("hidden");
    out.hiddenAtMs = row.optionalInt64("hidden_at_ms");
    out.purged = row.boolean("purged");
    out.purgedAtMs = row.optionalInt64("purged_at_ms");
    out.unread = row.boolean("unread");
    out.readThroughMs = row.optionalInt64("read_through_ms");
    out.updatedMs = row.int64("updated_ms");
    out.v = row.int64("v");
    // A null reason loads as an empty optional, while the stored word "auto" loads as automatic.
    out.archiveReason =
        row.optionalEnumeration<ConversationStateArchiveReason>("archive_reason", "conversation_state");
    out.createdMs = row.int64("created_ms");
    out.rev = row.int64("rev");
    out.deletedMs = row.optionalInt64("deleted_ms");
    out.originDeviceID = row.optionalText("origin_device_id");
    return out;
}

KXDBStoredValues ConversationState::storedValues() const {
    // The archive reason is tested before it is dereferenced, because reading an empty optional is
    // undefined; without a reason a default-built SQLiteValue goes out instead.
    return {
        {"conversation_id", SQLiteValue(conversationID)},
        {"pinned", SQLiteValue(pinned)},
        {"pinned_at_ms", SQLiteValue(pinnedAtMs)},
        {"archived", SQLiteValue(archived)},
        {"archived_at_ms", SQLiteValue(archivedAtMs)},
        {"hidden", SQLiteValue(hidden)},
        {"hidden_at_ms", SQLiteValue(hiddenAtMs)},
        {"purged", SQLiteValue(purged)},
        {"purged_at_ms", SQLiteValue(purgedAtMs)},
        {"unread", SQLiteValue(unread)},
        {"read_through_ms", SQLiteValue(readThroughMs)},
        {"updated_ms", SQLiteValue(updatedMs)},
        {"v", SQLiteValue(v)},
        {"archive_reason",
         archiveReason ? SQLiteValue(std::string(rawValue(*archiveReason))) : SQLiteValue()},
        {"created_ms", SQLiteValue(createdMs)},
        {"rev", SQLiteValue(rev)},
        {"deleted_ms", SQLiteValue(deletedMs)},
        {"origin_device_id", SQLiteValue(originDeviceID)},
    };
}

} // namespace zentrova::db
