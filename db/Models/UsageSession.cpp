/*
 * Maps usage_session rows to UsageSession values and back. A row is read with fromRow() and
 * written from the pairs of storedValues(), while table() describes the columns both of them name.
 * Apart from the three key fields everything is optional, so a session can be stored with whatever
 * part of its details is known.
 */
#include "db/Models/UsageSession.hpp"

namespace zentrova::db {

const KXDBTableSchema& UsageSession::table() {
    using Kind = KXDBColumnSchema::Kind;
    // The reference is unique only together with the computer and the agent: two agents may both
    // have a session "a1" and still get separate rows. The last argument is empty, as the table
    // has no deleted_ms column.
    static const KXDBTableSchema schema{"usage_session",
                                        {
                                            {"machine_id", Kind::text, false, false},
                                            {"agent_id", Kind::text, false, false},
                                            {"ref", Kind::text, false, false},
                                            {"conversation_id", Kind::text, true, false},
                                            {"project_ref", Kind::text, true, false},
                                            {"project_name", Kind::text, true, false},
                                            {"total_tokens", Kind::integer, true, false},
                                            {"request_count", Kind::integer, true, false},
                                            {"cost_usd_micros", Kind::integer, true, false},
                                            {"managed_by_pelto", Kind::integer, true, false},
                                            {"last_activity_ms", Kind::integer, true, false},
                                        },
                                        {"machine_id", "agent_id", "ref"},
                                        std::nullopt};
    return schema;
}

UsageSession UsageSession::fromRow(const SQLiteRow& row) {
    // Filled locally and returned at the end, so a getter that throws leaves the caller with no
    // half-read session.
    UsageSession out;
    out.machineID = row.text("machine_id");
    out.agentID = row.text("agent_id");
    out.ref = row.text("ref");
    out.conversationID = row.optionalText("conversation_id");
    out.projectRef = row.optionalText("project_ref");
    out.projectName = row.optionalText("project_name");
    out.totalTokens = row.optionalInt64("total_tokens");
    out.requestCount = row.optionalInt64("request_count");
    out.costUSDMicros = row.optionalInt64("cost_usd_micros");
    // NULL, 0 and 1 stay three different cases. Testing the optional itself tells whether a value
    // is present, not whether it is true.
    out.managedByPelto = row.optionalBoolean("managed_by_pelto");
    out.lastActivityMs = row.optionalInt64("last_activity_ms");
    return out;
}

KXDBStoredValues UsageSession::storedValues() const {
    // Lists the same columns as the schema, in the same order; a field missing here would not
    // reach the table.
    return {
        {"machine_id", SQLiteValue(machineID)},
        {"agent_id", SQLiteValue(agentID)},
        {"ref", SQLiteValue(ref)},
        {"conversation_id", SQLiteValue(conversationID)},
        {"project_ref", SQLiteValue(projectRef)},
        {"project_name", SQLiteValue(projectName)},
        {"total_tokens", SQLiteValue(totalTokens)},
        {"request_count", SQLiteValue(requestCount)},
        {"cost_usd_micros", SQLiteValue(costUSDMicros)},
        {"managed_by_pelto", SQLiteValue(managedByPelto)},
        {"last_activity_ms", SQLiteValue(lastActivityMs)},
    };
}

} // namespace zentrova::db
