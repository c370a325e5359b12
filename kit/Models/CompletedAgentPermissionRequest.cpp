/*
 * Converts a decided permission request between a JSON object and the struct, key by key, with the
 * two directions written as matching lists. decode checks for an object first and returns the
 * record only once every key has been read, so a throw hands the caller nothing half filled. A new
 * field needs a line in both functions, or it is lost on a round trip.
 */
#include "kit/Models/CompletedAgentPermissionRequest.hpp"

#include "kit/Models/AgentPermissionRequest.hpp"
#include "kit/Models/AgentStateDecoding.hpp"

namespace zentrova::kit {

CompletedAgentPermissionRequest CompletedAgentPermissionRequest::decode(const platform::Json& json) {
    AgentStateDecoding::requireObject(json, "completed permission request");
    CompletedAgentPermissionRequest r;
    r.tool = AgentStateDecoding::string(json, "tool");
    // A null pointer means there is nothing to decode, and the field then stays empty.
    if (const auto* arguments = AgentStateDecoding::member(json, "arguments"))
        r.arguments =
            AgentStateDecoding::nested("arguments", [&] { return AgentStateValue::decode(*arguments); });
    r.createdAt = AgentStateDecoding::integer(json, "createdAt");
    r.completedAt = AgentStateDecoding::integer(json, "completedAt");
    r.status = AgentStateDecoding::string(json, "status");
    r.reason = AgentStateDecoding::string(json, "reason");
    r.mode = AgentStateDecoding::string(json, "mode");
    r.allowedTools = AgentStateDecoding::stringList(json, "allowedTools");
    // Kept apart from `allowedTools` so that encode can write each list back under its own key;
    // allowedToolList() chooses between them.
    r.allowTools = AgentStateDecoding::stringList(json, "allowTools");
    r.decision = AgentStateDecoding::string(json, "decision");
    r.toolUseId = AgentStateDecoding::string(json, "toolUseId");
    if (const auto* summary = AgentStateDecoding::member(json, "summary"))
        r.summary = AgentStateDecoding::nested(
            "summary", [&] { return AgentPermissionRequest::decodeSummary(*summary); });
    return r;
}

platform::Json CompletedAgentPermissionRequest::encode() const {
    platform::Json out = platform::Json::object();
    AgentStateDecoding::put(out, "tool", tool);
    // The value has its own encode(), which can only be called through a filled optional; when it
    // is empty the key is left out.
    if (arguments)
        out["arguments"] = arguments->encode();
    AgentStateDecoding::put(out, "createdAt", createdAt);
    AgentStateDecoding::put(out, "completedAt", completedAt);
    AgentStateDecoding::put(out, "status", status);
    AgentStateDecoding::put(out, "reason", reason);
    AgentStateDecoding::put(out, "mode", mode);
    AgentStateDecoding::put(out, "allowedTools", allowedTools);
    AgentStateDecoding::put(out, "allowTools", allowTools);
    AgentStateDecoding::put(out, "decision", decision);
    AgentStateDecoding::put(out, "toolUseId", toolUseId);
    if (summary)
        out["summary"] = summary->encode();
    return out;
}

} // namespace zentrova::kit
