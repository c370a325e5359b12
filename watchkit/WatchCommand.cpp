#include "watchkit/WatchCommand.hpp"

#include "platform/Json.hpp"

namespace zentrova::watch {

namespace json = platform::json;
using platform::Json;
using platform::JsonError;

Json WatchCommand::encode() const {
    Json out{{"id", id},
             {"kind", std::string(kindWire.name(kind))},
             {"issuedAt", WatchDate::format(issuedAt)},
             {"scope", scope},
             {"sessionId", sessionId},
             {"heldToConfirm", heldToConfirm}};
    if (approvalId)
        out["approvalId"] = *approvalId;
    if (decision)
        out["decision"] = std::string(decisionWire.name(*decision));
    if (text)
        out["text"] = *text;
    return out;
}

WatchCommand WatchCommand::decode(const Json& object) {
    json::requireObject(object, "watch command");
    WatchCommand command;
    command.id = json::requiredString(object, "id");
    const std::string kind = json::requiredString(object, "kind");
    const auto parsedKind = kindWire.parse(kind);
    if (!parsedKind)
        throw JsonError(JsonError::Code::invalidValue, "kind", "unknown command kind " + kind);
    command.kind = *parsedKind;
    command.issuedAt = WatchDate::required(object, "issuedAt");
    command.scope = json::requiredString(object, "scope");
    command.sessionId = json::requiredString(object, "sessionId");
    command.approvalId = json::optionalString(object, "approvalId");
    if (const auto decision = json::optionalString(object, "decision")) {
        const auto parsed = decisionWire.parse(*decision);
        if (!parsed)
            throw JsonError(JsonError::Code::invalidValue, "decision", "unknown decision " + *decision);
        command.decision = *parsed;
    }
    command.heldToConfirm = json::requiredBool(object, "heldToConfirm");
    command.text = json::optionalString(object, "text");
    return command;
}

} // namespace zentrova::watch
