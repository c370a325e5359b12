#include "watchkit/WatchCommand.hpp"

#include "platform/Json.hpp"
#include "platform/text/Text.hpp"
#include "watchkit/WatchApprovalItem.hpp"

namespace zentrova::watch {

namespace json = platform::json;
using platform::Json;
using platform::JsonError;

std::string WatchCommandID::write(const domain::UUID& id) {
    return platform::text::uppercased(id.string());
}

domain::UUID WatchCommandID::read(const Json& object, const char* key) {
    const auto parsed = domain::UUID::fromString(json::requiredString(object, key));
    if (!parsed)
        throw JsonError(JsonError::Code::invalidValue, key, "not a UUID");
    return *parsed;
}

namespace {

WatchCommand watchCommandBase(WatchCommand::Kind kind, std::string sessionId, std::string scope,
                              WatchTime now, domain::UUID id) {
    WatchCommand command;
    command.id = id;
    command.kind = kind;
    command.issuedAt = now;
    command.scope = std::move(scope);
    command.sessionId = std::move(sessionId);
    return command;
}

} // namespace

WatchCommand WatchCommand::approval(const WatchApprovalItem& item, Decision decision, bool held,
                                    std::string scope, WatchTime now, domain::UUID id) {
    auto command = watchCommandBase(Kind::approval, item.sessionId, std::move(scope), now, id);
    command.approvalId = item.approvalId;
    command.decision = decision;
    command.heldToConfirm = held;
    return command;
}

WatchCommand WatchCommand::voice(std::string_view text, std::string sessionId, std::string scope,
                                 WatchTime now, domain::UUID id) {
    auto command = watchCommandBase(Kind::voice, std::move(sessionId), std::move(scope), now, id);
    command.text = platform::text::trim(text, platform::text::isWhiteSpace);
    return command;
}

WatchCommand WatchCommand::voiceAudio(std::string sessionId, std::string scope, WatchTime now,
                                      domain::UUID id) {
    return watchCommandBase(Kind::voiceAudio, std::move(sessionId), std::move(scope), now, id);
}

WatchCommand WatchCommand::stop(std::string sessionId, std::string scope, WatchTime now, domain::UUID id) {
    return watchCommandBase(Kind::stop, std::move(sessionId), std::move(scope), now, id);
}

WatchCommand WatchCommand::watchDefault(const WatchDefaultChoice& choice, std::string scope, WatchTime now,
                                        domain::UUID id) {
    using C = WatchDefaultChoice::Kind;
    auto command = watchCommandBase(Kind::watchDefault, choice.kind == C::session ? choice.sessionId : "",
                                    std::move(scope), now, id);
    command.text = choice.kind == C::session ? "session" : choice.kind == C::recent ? "recent" : "newTask";
    return command;
}

WatchCommand::Seconds WatchCommand::lifetime() const {
    switch (kind) {
    case Kind::approval:
    case Kind::stop:
        return approvalLifetime;
    case Kind::watchDefault:
        return preferenceLifetime;
    case Kind::voice:
    case Kind::voiceAudio:
        break;
    }
    return voiceLifetime;
}

bool WatchCommand::isExpired(WatchTime now) const {
    return Seconds(now - issuedAt) > lifetime();
}

std::optional<WatchDefaultChoice> WatchCommand::watchDefaultChoice() const {
    if (kind != Kind::watchDefault || !text)
        return std::nullopt;
    if (*text == "recent")
        return WatchDefaultChoice::of(WatchDefaultChoice::Kind::recent);
    if (*text == "newTask")
        return WatchDefaultChoice::of(WatchDefaultChoice::Kind::newTask);
    if (*text == "session" && !sessionId.empty())
        return WatchDefaultChoice::session(sessionId);
    return std::nullopt;
}

Json WatchCommand::encode() const {
    Json out{{"id", WatchCommandID::write(id)},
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
    command.id = WatchCommandID::read(object, "id");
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
