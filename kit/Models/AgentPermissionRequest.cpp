#include "kit/Models/AgentPermissionRequest.hpp"

#include "kit/Models/AgentStateDecoding.hpp"

namespace zentrova::kit {

AgentStateValue AgentPermissionRequest::decodeSummary(const platform::Json& json) {
    AgentStateDecoding::requireObject(json, "summary");
    AgentStateValue::Object summary;
    for (const char* key : {"action", "cwd", "risk", "rule", "ruleDescription"})
        if (const auto* value = AgentStateDecoding::member(json, key); value != nullptr && value->is_string())
            summary.emplace(key, AgentStateValue(value->get<std::string>()));
    if (const auto* ref = AgentStateDecoding::member(json, "actionRef"); ref != nullptr && ref->is_object()) {
        const auto* code = AgentStateDecoding::member(*ref, "code");
        if (code != nullptr && code->is_string()) {
            AgentStateValue::Object args;
            if (const auto* a = AgentStateDecoding::member(*ref, "args"); a != nullptr && a->is_object()) {
                AgentStateValue decoded = AgentStateValue::decode(*a);
                args = *decoded.objectValue();
            }
            summary.emplace("actionRef", AgentStateValue(AgentStateValue::Object{
                                             {"code", AgentStateValue(code->get<std::string>())},
                                             {"args", AgentStateValue(std::move(args))}}));
        }
    }
    return AgentStateValue(std::move(summary));
}

AgentPermissionRequest AgentPermissionRequest::decode(const platform::Json& json) {
    AgentStateDecoding::requireObject(json, "permission request");
    AgentPermissionRequest r;
    r.tool = AgentStateDecoding::string(json, "tool");
    if (const auto* arguments = AgentStateDecoding::member(json, "arguments"))
        r.arguments =
            AgentStateDecoding::nested("arguments", [&] { return AgentStateValue::decode(*arguments); });
    r.createdAt = AgentStateDecoding::integer(json, "createdAt");
    r.toolUseId = AgentStateDecoding::string(json, "toolUseId");
    if (const auto* summary = AgentStateDecoding::member(json, "summary"))
        r.summary = AgentStateDecoding::nested("summary", [&] { return decodeSummary(*summary); });
    return r;
}

platform::Json AgentPermissionRequest::encode() const {
    platform::Json out = platform::Json::object();
    AgentStateDecoding::put(out, "tool", tool);
    if (arguments)
        out["arguments"] = arguments->encode();
    AgentStateDecoding::put(out, "createdAt", createdAt);
    AgentStateDecoding::put(out, "toolUseId", toolUseId);
    if (summary)
        out["summary"] = summary->encode();
    return out;
}

} // namespace zentrova::kit
