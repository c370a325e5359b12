/*
 * Maps a notification rule to and from its SQLite row, turning the scope and mode enums into their
 * stored texts on the way out and back again on the way in. Neither direction checks that the
 * filled key columns suit the scope; that is left to the code that builds the rule.
 */
#include "db/Models/NotifyRule.hpp"

namespace zentrova::db {

const KXDBTableSchema& NotifyRule::table() {
    using Kind = KXDBColumnSchema::Kind;
    // The four columns together identify a rule, so changing its scope or an id addresses another
    // row. The ids are never null because SQLite treats nulls in a unique key as distinct, which
    // would let the same rule be stored twice.
    static const KXDBTableSchema schema{"notify_rule",
                                        {
                                            {"scope", Kind::text, false, false},
                                            {"machine_id", Kind::text, false, true},
                                            {"agent_id", Kind::text, false, true},
                                            {"conversation_id", Kind::text, false, true},
                                            {"mode", Kind::text, false, false},
                                            {"dirty", Kind::integer, false, true},
                                            {"updated_ms", Kind::integer, false, false},
                                            {"muted_until_ms", Kind::integer, true, false},
                                        },
                                        {"scope", "machine_id", "agent_id", "conversation_id"},
                                        std::nullopt};
    return schema;
}

NotifyRule NotifyRule::fromRow(const SQLiteRow& row) {
    NotifyRule out;
    out.scope = row.enumeration<NotifyRuleScope>("scope", "notify_rule");
    out.machineID = row.text("machine_id");
    out.agentID = row.text("agent_id");
    out.conversationID = row.text("conversation_id");
    out.mode = row.enumeration<NotifyRuleMode>("mode", "notify_rule");
    out.dirty = row.boolean("dirty");
    out.updatedMs = row.int64("updated_ms");
    // Null becomes an empty optional, which keeps "no deadline" apart from a deadline of 0.
    out.mutedUntilMs = row.optionalInt64("muted_until_ms");
    return out;
}

KXDBStoredValues NotifyRule::storedValues() const {
    return {
        {"scope", SQLiteValue(std::string(rawValue(scope)))},
        {"machine_id", SQLiteValue(machineID)},
        {"agent_id", SQLiteValue(agentID)},
        {"conversation_id", SQLiteValue(conversationID)},
        {"mode", SQLiteValue(std::string(rawValue(mode)))},
        {"dirty", SQLiteValue(dirty)},
        {"updated_ms", SQLiteValue(updatedMs)},
        {"muted_until_ms", SQLiteValue(mutedUntilMs)},
    };
}

} // namespace zentrova::db
