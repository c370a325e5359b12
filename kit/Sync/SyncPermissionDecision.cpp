/*
 * Writes a permission answer as a JSON object and reads it back under the same keys, leaving unset
 * optional members out and stopping at the first value that does not fit.
 */
#include "kit/Sync/SyncPermissionDecision.hpp"

#include "platform/Json.hpp"

#include <exception>

namespace zentrova::kit {

using platform::Json;
using platform::JsonError;
namespace json = platform::json;

Json SyncPermissionDecision::encode() const {
    Json out = Json::object();
    out["id"] = id;
    out["approved"] = approved;
    if (reason)
        out["reason"] = *reason;
    if (mode)
        out["mode"] = *mode;
    // A present but empty list is still written, which differs from leaving the key out.
    if (allowTools)
        out["allowTools"] = *allowTools;
    if (updatedInput)
        out["updatedInput"] = updatedInput->encode();
    out["decision"] = decision;
    return out;
}

SyncPermissionDecision SyncPermissionDecision::decode(const Json& object) {
    json::requireObject(object, "permission decision");
    SyncPermissionDecision d;
    d.id = json::requiredString(object, "id");
    d.approved = json::requiredBool(object, "approved");
    d.reason = json::optionalString(object, "reason");
    d.mode = json::optionalString(object, "mode");
    d.allowTools = json::optionalStrings(object, "allowTools");
    // An explicit null counts as absent, so the member stays unset.
    if (auto found = object.find("updatedInput"); found != object.end() && !found->is_null()) {
        try {
            d.updatedInput = AgentStateValue::decode(*found);
        } catch (const std::exception& e) {
            // A decoding failure is rethrown as the one JSON error type, with the key that held
            // the bad value.
            throw JsonError(JsonError::Code::invalidValue, "updatedInput", e.what());
        }
    }
    d.decision = json::requiredString(object, "decision");
    return d;
}

} // namespace zentrova::kit
