/*
 * Converts a session between its SQLite row and its struct. table() describes the columns,
 * fromRow() builds the object from a row and storedValues() gives back a value for each column,
 * including those that are empty. The two JSON documents pass through as plain text and are not
 * parsed here, so malformed JSON would surface only where it is used. Nothing here updates the
 * timestamps or version numbers either; callers set them before saving.
 */
#include "db/Models/Session.hpp"

namespace zentrova::db {

const KXDBTableSchema& Session::table() {
    using Kind = KXDBColumnSchema::Kind;
    // The third item of each column is true for exactly those whose struct field is optional. Keep
    // the two in step: a nullable column needs an optional getter in fromRow() and an optional
    // field.
    static const KXDBTableSchema schema{"session",
                                        {
                                            {"session_id", Kind::text, false, false},
                                            {"conversation_id", Kind::text, false, false},
                                            {"tag", Kind::text, false, false},
                                            {"container_role", Kind::text, true, false},
                                            {"active", Kind::integer, false, false},
                                            {"seq_cursor", Kind::integer, false, true},
                                            {"seq_server", Kind::integer, true, false},
                                            {"metadata_version", Kind::integer, false, true},
                                            {"agent_state_version", Kind::integer, false, true},
                                            {"key_scheme", Kind::text, true, false},
                                            {"host_pid", Kind::integer, true, false},
                                            {"started_by", Kind::text, true, false},
                                            {"last_alive_ms", Kind::integer, true, false},
                                            {"created_ms", Kind::integer, false, false},
                                            {"updated_ms", Kind::integer, false, false},
                                            {"v", Kind::integer, false, true},
                                            {"deleted_ms", Kind::integer, true, false},
                                            {"metadata_json", Kind::text, true, false},
                                            {"agent_state_json", Kind::text, true, false},
                                        },
                                        {"session_id"},
                                        std::string("deleted_ms")};
    return schema;
}

Session Session::fromRow(const SQLiteRow& row) {
    Session out;
    out.sessionID = row.text("session_id");
    out.conversationID = row.text("conversation_id");
    out.tag = row.text("tag");
    // A null column gives an empty optional, so a session without a known role still loads.
    out.containerRole = row.optionalEnumeration<SessionContainerRole>("container_role", "session");
    out.active = row.boolean("active");
    out.seqCursor = row.int64("seq_cursor");
    out.seqServer = row.optionalInt64("seq_server");
    // The version is stored apart from its document and is required even when metadata_json is
    // null, so a non-zero version does not prove that the document is cached; the agent state
    // works the same way.
    out.metadataVersion = row.int64("metadata_version");
    out.agentStateVersion = row.int64("agent_state_version");
    out.keyScheme = row.optionalEnumeration<SessionKeyScheme>("key_scheme", "session");
    out.hostPid = row.optionalInt64("host_pid");
    out.startedBy = row.optionalEnumeration<SessionStartedBy>("started_by", "session");
    out.lastAliveMs = row.optionalInt64("last_alive_ms");
    out.createdMs = row.int64("created_ms");
    out.updatedMs = row.int64("updated_ms");
    out.v = row.int64("v");
    // No row is filtered out here: a soft-deleted session loads like any other, and the caller
    // must look at this field to tell.
    out.deletedMs = row.optionalInt64("deleted_ms");
    out.metadataJSON = row.optionalText("metadata_json");
    out.agentStateJSON = row.optionalText("agent_state_json");
    return out;
}

// Each optional enum is tested before it is dereferenced, since reading an empty optional is
// undefined behaviour; an empty one is written as a default SQLiteValue. A set one is written as
// its wire text, so derivedV1 goes out as "derived-v1". The optional numbers and texts need no
// such test because they are handed to SQLiteValue whole.
KXDBStoredValues Session::storedValues() const {
    return {
        {"session_id", SQLiteValue(sessionID)},
        {"conversation_id", SQLiteValue(conversationID)},
        {"tag", SQLiteValue(tag)},
        {"container_role",
         containerRole ? SQLiteValue(std::string(rawValue(*containerRole))) : SQLiteValue()},
        {"active", SQLiteValue(active)},
        {"seq_cursor", SQLiteValue(seqCursor)},
        {"seq_server", SQLiteValue(seqServer)},
        {"metadata_version", SQLiteValue(metadataVersion)},
        {"agent_state_version", SQLiteValue(agentStateVersion)},
        {"key_scheme", keyScheme ? SQLiteValue(std::string(rawValue(*keyScheme))) : SQLiteValue()},
        {"host_pid", SQLiteValue(hostPid)},
        {"started_by", startedBy ? SQLiteValue(std::string(rawValue(*startedBy))) : SQLiteValue()},
        {"last_alive_ms", SQLiteValue(lastAliveMs)},
        {"created_ms", SQLiteValue(createdMs)},
        {"updated_ms", SQLiteValue(updatedMs)},
        {"v", SQLiteValue(v)},
        {"deleted_ms", SQLiteValue(deletedMs)},
        {"metadata_json", SQLiteValue(metadataJSON)},
        {"agent_state_json", SQLiteValue(agentStateJSON)},
    };
}

} // namespace zentrova::db
