/*
 * Maps one standing approval between an approval_rule row and a struct. The schema, fromRow and
 * storedValues each list the same 19 columns, and they have to change together. This code only
 * carries values: whether a rule has expired, is deleted or fits a request is left to the caller.
 */
#include "db/Models/ApprovalRule.hpp"

namespace zentrova::db {

// One shared instance, built on the first call; callers get a reference to it and never a copy of
// their own.
const KXDBTableSchema& ApprovalRule::table() {
    using Kind = KXDBColumnSchema::Kind;
    // Entries run left to right, two to a line, and storedValues keeps that order. The last
    // argument names deleted_ms as the soft-delete column, so a deleted rule can stay in the table
    // as a marked row.
    static const KXDBTableSchema schema{
        "approval_rule",
        {
            {"rule_id", Kind::text, false, false},         {"scope", Kind::text, false, true},
            {"conversation_id", Kind::text, true, false},  {"machine_id", Kind::text, true, false},
            {"agent_id", Kind::text, true, false},         {"tool", Kind::text, false, false},
            {"match_kind", Kind::text, false, false},      {"match_value", Kind::text, true, false},
            {"risk_cap", Kind::text, false, true},         {"source_approval_id", Kind::text, true, false},
            {"expires_ms", Kind::integer, true, false},    {"last_used_ms", Kind::integer, true, false},
            {"used_count", Kind::integer, false, true},    {"created_ms", Kind::integer, false, false},
            {"updated_ms", Kind::integer, false, false},   {"v", Kind::integer, false, true},
            {"rev", Kind::integer, false, true},           {"deleted_ms", Kind::integer, true, false},
            {"origin_device_id", Kind::text, true, false},
        },
        {"rule_id"},
        std::string("deleted_ms")};
    return schema;
}

ApprovalRule ApprovalRule::fromRow(const SQLiteRow& row) {
    ApprovalRule out;
    out.ruleID = row.text("rule_id");
    // Scope and the three optional ids below are read independently. No check is made that a
    // conversation rule has a conversation_id, or a machine_agent rule a machine_id and agent_id.
    out.scope = row.enumeration<ApprovalRuleScope>("scope", "approval_rule");
    out.conversationID = row.optionalText("conversation_id");
    out.machineID = row.optionalText("machine_id");
    out.agentID = row.optionalText("agent_id");
    out.tool = row.text("tool");
    out.matchKind = row.enumeration<ApprovalRuleMatchKind>("match_kind", "approval_rule");
    out.matchValue = row.optionalText("match_value");
    out.riskCap = row.enumeration<ApprovalRuleRiskCap>("risk_cap", "approval_rule");
    out.sourceApprovalID = row.optionalText("source_approval_id");
    // An empty expires_ms stays nullopt and is not turned into 0, which keeps "no expiry set"
    // apart from a time stamp of zero.
    out.expiresMs = row.optionalInt64("expires_ms");
    out.lastUsedMs = row.optionalInt64("last_used_ms");
    out.usedCount = row.int64("used_count");
    out.createdMs = row.int64("created_ms");
    out.updatedMs = row.int64("updated_ms");
    out.v = row.int64("v");
    out.rev = row.int64("rev");
    // A soft-deleted row is read like any other, with deletedMs set; a caller that wants live
    // rules has to filter on it.
    out.deletedMs = row.optionalInt64("deleted_ms");
    out.originDeviceID = row.optionalText("origin_device_id");
    return out;
}

// Every column is handed over, the key included. The counters and stamps go out as they stand:
// used_count, rev and updated_ms are not raised here, so the caller sets them first.
KXDBStoredValues ApprovalRule::storedValues() const {
    return {
        {"rule_id", SQLiteValue(ruleID)},
        {"scope", SQLiteValue(std::string(rawValue(scope)))},
        {"conversation_id", SQLiteValue(conversationID)},
        {"machine_id", SQLiteValue(machineID)},
        {"agent_id", SQLiteValue(agentID)},
        {"tool", SQLiteValue(tool)},
        {"match_kind", SQLiteValue(std::string(rawValue(matchKind)))},
        {"match_value", SQLiteValue(matchValue)},
        {"risk_cap", SQLiteValue(std::string(rawValue(riskCap)))},
        {"source_approval_id", SQLiteValue(sourceApprovalID)},
        {"expires_ms", SQLiteValue(expiresMs)},
        {"last_used_ms", SQLiteValue(lastUsedMs)},
        {"used_count", SQLiteValue(usedCount)},
        {"created_ms", SQLiteValue(createdMs)},
        {"updated_ms", SQLiteValue(updatedMs)},
        {"v", SQLiteValue(v)},
        {"rev", SQLiteValue(rev)},
        {"deleted_ms", SQLiteValue(deletedMs)},
        {"origin_device_id", SQLiteValue(originDeviceID)},
    };
}

} // namespace zentrova::db
