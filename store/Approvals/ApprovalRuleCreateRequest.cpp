/*
 * Converts the create request to and from JSON through the two functions the JSON library finds by
 * argument type. Both sides spell the member names out by hand, so a new or renamed field has to
 * be changed in each of them.
 */
#include "store/Approvals/ApprovalRuleCreateRequest.hpp"

#include "platform/Json.hpp"

namespace zentrova::store {

namespace {

template <typename T>
void putOptional(platform::Json& json, const char* key, const std::optional<T>& value) {
    // An empty optional adds no key at all, so the output never holds a null for it.
    if (value)
        json[key] = *value;
}

} // namespace

void to_json(platform::Json& json, const ApprovalRuleCreateRequest& r) {
    // Replaces whatever `json` held before, so no stale member survives.
    json = platform::Json::object();
    json["scope"] = r.scope;
    putOptional(json, "conversationId", r.conversationId);
    putOptional(json, "machineId", r.machineId);
    putOptional(json, "agentId", r.agentId);
    json["tool"] = r.tool;
    json["matchKind"] = r.matchKind;
    putOptional(json, "matchValue", r.matchValue);
    json["riskCap"] = r.riskCap;
    putOptional(json, "sourceApprovalId", r.sourceApprovalId);
    putOptional(json, "expiresMs", r.expiresMs);
    putOptional(json, "originDeviceId", r.originDeviceId);
}

// Fields are filled in one after another; if a later member throws, `r` already holds the earlier
// ones, so callers should discard it then.
void from_json(const platform::Json& json, ApprovalRuleCreateRequest& r) {
    namespace j = platform::json;
    j::requireObject(json, "ApprovalRuleCreateRequest");
    r.scope = j::requiredString(json, "scope");
    r.conversationId = j::optionalString(json, "conversationId");
    r.machineId = j::optionalString(json, "machineId");
    r.agentId = j::optionalString(json, "agentId");
    r.tool = j::requiredString(json, "tool");
    r.matchKind = j::requiredString(json, "matchKind");
    r.matchValue = j::optionalString(json, "matchValue");
    r.riskCap = j::requiredString(json, "riskCap");
    r.sourceApprovalId = j::optionalString(json, "sourceApprovalId");
    r.expiresMs = j::optionalInt(json, "expiresMs");
    r.originDeviceId = j::optionalString(json, "originDeviceId");
}

} // namespace zentrova::store
