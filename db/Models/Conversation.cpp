/*
 * Maps one conversation between its database row and a struct. The schema describes 30 columns,
 * fromRow fills a struct from a row by column name, and storedValues turns the struct back into
 * name and value pairs in the schema's order. The three lists are kept in step by hand, so a new
 * column goes into each of them. No rule between fields is applied on the way: titles, turn data
 * and deletion marks pass through as they are.
 */
#include "db/Models/Conversation.hpp"

namespace zentrova::db {

// Initialised once, on the first call, under C++'s thread-safe rule for local statics; later calls
// return the same object.
const KXDBTableSchema& Conversation::table() {
    using Kind = KXDBColumnSchema::Kind;
    // The first flag of a column has to agree with its getter in fromRow: true goes with an
    // optional getter, false with a plain one. For example cwd is true and read with optionalText,
    // while machine_id is false and read with text. Only deleted_ms is named as the soft-delete
    // column; trashed_ms and purge_after_ms are ordinary nullable columns to the schema.
    static const KXDBTableSchema schema{"conversation",
                                        {
                                            {"conversation_id", Kind::text, false, false},
                                            {"kind", Kind::text, false, true},
                                            {"machine_id", Kind::text, false, false},
                                            {"agent_id", Kind::text, false, false},
                                            {"agent_snapshot_json", Kind::text, true, false},
                                            {"cwd", Kind::text, true, false},
                                            {"git_branch", Kind::text, true, false},
                                            {"native_id", Kind::text, true, false},
                                            {"primary_session_id", Kind::text, true, false},
                                            {"started_by", Kind::text, true, false},
                                            {"origin_device_id", Kind::text, true, false},
                                            {"title_user", Kind::text, true, false},
                                            {"title_native", Kind::text, true, false},
                                            {"title_summary", Kind::text, true, false},
                                            {"title_prompt", Kind::text, true, false},
                                            {"title_source", Kind::text, true, false},
                                            {"lifecycle", Kind::text, false, true},
                                            {"last_turn_id", Kind::text, true, false},
                                            {"last_turn_outcome", Kind::text, true, false},
                                            {"last_turn_ms", Kind::integer, true, false},
                                            {"forked_from", Kind::text, true, false},
                                            {"created_ms", Kind::integer, false, false},
                                            {"updated_ms", Kind::integer, false, false},
                                            {"last_activity_ms", Kind::integer, false, false},
                                            {"v", Kind::integer, false, true},
                                            {"deleted_ms", Kind::integer, true, false},
                                            {"composer_modes_json", Kind::text, true, false},
                                            {"trashed_ms", Kind::integer, true, false},
                                            {"purge_after_ms", Kind::integer, true, false},
                                            {"rev", Kind::integer, false, true},
                                        },
                                        {"conversation_id"},
                                        std::string("deleted_ms")};
    return schema;
}

// Reads by name, so the order of columns in the query does not matter, but the query has to return
// all 30. The first bad column ends the read with an exception, and no partly filled conversation
// reaches the caller.
Conversation Conversation::fromRow(const SQLiteRow& row) {
    Conversation out;
    out.conversationID = row.text("conversation_id");
    out.kind = row.enumeration<ConversationKind>("kind", "conversation");
    out.machineID = row.text("machine_id");
    out.agentID = row.text("agent_id");
    out.agentSnapshotJSON = row.optionalText("agent_snapshot_json");
    out.cwd = row.optionalText("cwd");
    out.gitBranch = row.optionalText("git_branch");
    out.nativeID = row.optionalText("native_id");
    out.primarySessionID = row.optionalText("primary_session_id");
    // An empty started_by gives nullopt, whereas kind and lifecycle use the plain getter because
    // their columns are not nullable.
    out.startedBy = row.optionalEnumeration<ConversationStartedBy>("started_by", "conversation");
    out.originDeviceID = row.optionalText("origin_device_id");
    // The four title texts are kept side by side, and title_source is read separately below. Which
    // title to show is not decided here, and nothing checks that the source points to a text that
    // is present.
    out.titleUser = row.optionalText("title_user");
    out.titleNative = row.optionalText("title_native");
    out.titleSummary = row.optionalText("title_summary");
    out.titlePrompt = row.optionalText("title_prompt");
    out.titleSource = row.optionalEnumeration<ConversationTitleSource>("title_source", "conversation");
    out.lifecycle = row.enumeration<ConversationLifecycle>("lifecycle", "conversation");
    // The id, outcome and time of the last turn are three separate optionals, so code using one of
    // them cannot assume the other two are set.
    out.lastTurnID = row.optionalText("last_turn_id");
    out.lastTurnOutcome =
        row.optionalEnumeration<ConversationLastTurnOutcome>("last_turn_outcome", "conversation");
    out.lastTurnMs = row.optionalInt64("last_turn_ms");
    out.forkedFrom = row.optionalText("forked_from");
    out.createdMs = row.int64("created_ms");
    out.updatedMs = row.int64("updated_ms");
    // Unlike last_turn_ms, this stamp is required, so it has a value even for a conversation with
    // no turn recorded.
    out.lastActivityMs = row.int64("last_activity_ms");
    out.v = row.int64("v");
    // Deleted and trashed are separate marks, and a row can carry either, both or neither. Rows
    // with them are read normally, so hiding such conversations is up to the query or the caller.
    out.deletedMs = row.optionalInt64("deleted_ms");
    out.composerModesJSON = row.optionalText("composer_modes_json");
    out.trashedMs = row.optionalInt64("trashed_ms");
    out.purgeAfterMs = row.optionalInt64("purge_after_ms");
    out.rev = row.int64("rev");
    return out;
}

// Gives the whole row, not just what changed, so writing the result back also overwrites columns
// another writer may have updated since this struct was read. The stamps and rev are copied as
// they are, and the caller advances them beforehand.
KXDBStoredValues Conversation::storedValues() const {
    // Plain optionals go straight into SQLiteValue, but rawValue needs an actual enumerator. The
    // three optional enums are therefore tested first, and an unset one becomes an empty
    // SQLiteValue. With startedBy unset, started_by is written empty and fromRow reads it back as
    // nullopt; dereferencing it without the test would be undefined behaviour.
    return {
        {"conversation_id", SQLiteValue(conversationID)},
        {"kind", SQLiteValue(std::string(rawValue(kind)))},
        {"machine_id", SQLiteValue(machineID)},
        {"agent_id", SQLiteValue(agentID)},
        {"agent_snapshot_json", SQLiteValue(agentSnapshotJSON)},
        {"cwd", SQLiteValue(cwd)},
        {"git_branch", SQLiteValue(gitBranch)},
        {"native_id", SQLiteValue(nativeID)},
        {"primary_session_id", SQLiteValue(primarySessionID)},
        {"started_by", startedBy ? SQLiteValue(std::string(rawValue(*startedBy))) : SQLiteValue()},
        {"origin_device_id", SQLiteValue(originDeviceID)},
        {"title_user", SQLiteValue(titleUser)},
        {"title_native", SQLiteValue(titleNative)},
        {"title_summary", SQLiteValue(titleSummary)},
        {"title_prompt", SQLiteValue(titlePrompt)},
        {"title_source", titleSource ? SQLiteValue(std::string(rawValue(*titleSource))) : SQLiteValue()},
        {"lifecycle", SQLiteValue(std::string(rawValue(lifecycle)))},
        {"last_turn_id", SQLiteValue(lastTurnID)},
        {"last_turn_outcome",
         lastTurnOutcome ? SQLiteValue(std::string(rawValue(*lastTurnOutcome))) : SQLiteValue()},
        {"last_turn_ms", SQLiteValue(lastTurnMs)},
        {"forked_from", SQLiteValue(forkedFrom)},
        {"created_ms", SQLiteValue(createdMs)},
        {"updated_ms", SQLiteValue(updatedMs)},
        {"last_activity_ms", SQLiteValue(lastActivityMs)},
        {"v", SQLiteValue(v)},
        {"deleted_ms", SQLiteValue(deletedMs)},
        {"composer_modes_json", SQLiteValue(composerModesJSON)},
        {"trashed_ms", SQLiteValue(trashedMs)},
        {"purge_after_ms", SQLiteValue(purgeAfterMs)},
        {"rev", SQLiteValue(rev)},
    };
}

} // namespace zentrova::db
