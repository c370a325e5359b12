/*
 * Converts the computer's rule between its JSON form, the wire struct and the local database row.
 * Parsing keeps scope, match kind and risk cap as plain text, so a value unknown here does not
 * make from_json fail. Only record() turns those texts into enumerations and applies the
 * fallbacks.
 */
#include "store/Approvals/ApprovalRuleRemoteRule.hpp"

#include "platform/Json.hpp"

namespace zentrova::store {

namespace {

// Leaves the key out for an empty optional instead of writing a JSON null.
template <typename T>
void putOptional(platform::Json& json, const char* key, const std::optional<T>& value) {
    if (value)
        json[key] = *value;
}

} // namespace

// Builds a fresh row: the version fields get fixed starting values, and the remote description is
// not carried over.
db::ApprovalRule ApprovalRuleRemoteRule::record(const std::optional<std::string>& localConversationID) const {
    db::ApprovalRule row;
    row.ruleID = rule_id;
    row.scope =
        scope == "machine_agent" ? db::ApprovalRuleScope::machineAgent : db::ApprovalRuleScope::conversation;
    // A machine-agent row keeps no conversation ID, even if the computer sent one. For a
    // conversation rule the local ID wins over the remote one, which remains only as the fallback.
    if (row.scope == db::ApprovalRuleScope::conversation)
        row.conversationID = localConversationID ? localConversationID : conversation_id;
    row.machineID = machine_id;
    row.agentID = agent_id;
    row.tool = tool;
    row.matchKind = db::KXDBStringEnumTraits<db::ApprovalRuleMatchKind>::table.parse(match_kind)
                        .value_or(db::ApprovalRuleMatchKind::tool);
    row.matchValue = match_value;
    row.riskCap = risk_cap == "low" ? db::ApprovalRuleRiskCap::low : db::ApprovalRuleRiskCap::caution;
    row.sourceApprovalID = source_approval_id;
    row.expiresMs = expires_ms;
    row.lastUsedMs = last_used_ms;
    row.usedCount = used_count;
    row.createdMs = created_ms;
    row.updatedMs = updated_ms;
    row.v = 1;
    row.rev = 0;
    row.deletedMs = deleted_ms;
    return row;
}

void to_json(platform::Json& json, const ApprovalRuleRemoteRule& r) {
    // Starts from an empty object, so members already in `json` do not survive.
    json = platform::Json::object();
    json["rule_id"] = r.rule_id;
    json["scope"] = r.scope;
    putOptional(json, "conversation_id", r.conversation_id);
    putOptional(json, "machine_id", r.machine_id);
    putOptional(json, "agent_id", r.agent_id);
    json["tool"] = r.tool;
    json["match_kind"] = r.match_kind;
    putOptional(json, "match_value", r.match_value);
    json["risk_cap"] = r.risk_cap;
    putOptional(json, "source_approval_id", r.source_approval_id);
    putOptional(json, "expires_ms", r.expires_ms);
    putOptional(json, "last_used_ms", r.last_used_ms);
    json["used_count"] = r.used_count;
    json["created_ms"] = r.created_ms;
    json["updated_ms"] = r.updated_ms;
    putOptional(json, "description", r.description);
    putOptional(json, "deleted_ms", r.deleted_ms);
}

// Fields are filled one after another, so a throw midway leaves `r` partly changed. Member names
// must stay in step with to_json.
void from_json(const platform::Json& json, ApprovalRuleRemoteRule& r) {
    namespace j = platform::json;
    j::requireObject(json, "ApprovalRuleRemoteRule");
    r.rule_id = j::requiredString(json, "rule_id");
    r.scope = j::requiredString(json, "scope");
    r.conversation_id = j::optionalString(json, "conversation_id");
    r.machine_id = j::optionalString(json, "machine_id");
    r.agent_id = j::optionalString(json, "agent_id");
    r.tool = j::requiredString(json, "tool");
    r.match_kind = j::requiredString(json, "match_kind");
    r.match_value = j::optionalString(json, "match_value");
    r.risk_cap = j::requiredString(json, "risk_cap");
    r.source_approval_id = j::optionalString(json, "source_approval_id");
    r.expires_ms = j::optionalInt(json, "expires_ms");
    r.last_used_ms = j::optionalInt(json, "last_used_ms");
    r.used_count = j::requiredInt(json, "used_count");
    r.created_ms = j::requiredInt(json, "created_ms");
    r.updated_ms = j::requiredInt(json, "updated_ms");
    r.description = j::optionalString(json, "description");
    r.deleted_ms = j::optionalInt(json, "deleted_ms");
}

} // namespace zentrova::store
