/*
 * Reads and writes the metadata of a user's message, using the same keys in both directions.
 * Decoding goes field by field and throws at the first one it cannot accept, so a caller gets a
 * complete value or none.
 */
#include "kit/Models/UserMessageMeta.hpp"

#include "kit/Models/AgentStateDecoding.hpp"

namespace zentrova::kit {

UserMessageMeta UserMessageMeta::decode(const platform::Json& json) {
    AgentStateDecoding::requireObject(json, "message metadata");
    UserMessageMeta meta;
    meta.submissionId = AgentStateDecoding::string(json, "submissionId");
    meta.sentFrom = AgentStateDecoding::requiredString(json, "sentFrom");
    meta.expectsAcceptance = AgentStateDecoding::boolean(json, "expectsAcceptance");
    meta.queuedWhileBusy = AgentStateDecoding::boolean(json, "queuedWhileBusy");
    // An absent mode is fine, but a word that is present must be known: dropping it would make the
    // message look as if it had asked for no mode.
    if (auto raw = AgentStateDecoding::string(json, "permissionMode")) {
        meta.permissionMode = messagePermissionMode(*raw);
        if (!meta.permissionMode)
            throw AgentStateDecodeError(AgentStateDecodeError::Code::dataCorrupted, "permissionMode",
                                        "unknown permission mode " + *raw);
    }
    meta.model = AgentStateDecoding::string(json, "model");
    meta.effort = AgentStateDecoding::string(json, "effort");
    meta.displayText = AgentStateDecoding::string(json, "displayText");
    meta.delivery = AgentStateDecoding::string(json, "delivery");
    if (const auto* cmd = AgentStateDecoding::member(json, "cmd")) {
        meta.cmd = AgentStateDecoding::nested("cmd", [&] {
            AgentStateDecoding::requireObject(*cmd, "cmd");
            // Filled by position, so "id" must stay ahead of "raw" as in the struct; both are
            // strings, and a swap would still compile.
            return CommandRef{AgentStateDecoding::requiredString(*cmd, "id"),
                              AgentStateDecoding::requiredString(*cmd, "raw")};
        });
    }
    return meta;
}

platform::Json UserMessageMeta::encode() const {
    platform::Json out = platform::Json::object();
    AgentStateDecoding::put(out, "submissionId", submissionId);
    // Written even when empty, because decode requires the key.
    out["sentFrom"] = sentFrom;
    AgentStateDecoding::put(out, "expectsAcceptance", expectsAcceptance);
    AgentStateDecoding::put(out, "queuedWhileBusy", queuedWhileBusy);
    // Stored as the raw word, the form that decode parses.
    if (permissionMode)
        out["permissionMode"] = std::string(rawValue(*permissionMode));
    AgentStateDecoding::put(out, "model", model);
    AgentStateDecoding::put(out, "effort", effort);
    AgentStateDecoding::put(out, "displayText", displayText);
    AgentStateDecoding::put(out, "delivery", delivery);
    if (cmd)
        out["cmd"] = platform::Json{{"id", cmd->id}, {"raw", cmd->raw}};
    return out;
}

} // namespace zentrova::kit
