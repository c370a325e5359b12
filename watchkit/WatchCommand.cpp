/*
 * Builds, ages and serialises the commands sent from watch to phone. The factories start from
 * watchCommandBase and add the fields of their kind; lifetime and isExpired then decide how long
 * the result counts. There are two serial forms with the same keys, a JSON tree (encode, decode)
 * and a flat record (write, decodeRecord), and one template reads both so that their checks cannot
 * differ. A default-session choice travels inside the general text and sessionId fields and is
 * recovered by watchDefaultChoice.
 */
#include "watchkit/WatchCommand.hpp"

#include "platform/Json.hpp"
#include "platform/JsonFlat.hpp"
#include "platform/text/Text.hpp"
#include "watchkit/WatchApprovalItem.hpp"

namespace zentrova::watch {

namespace json = platform::json;
using platform::Json;
using platform::JsonError;

std::string WatchCommandID::write(const domain::UUID& id) {
    return platform::text::uppercased(id.string());
}

namespace {

// Templated so that the tree and the flat record go through the same UUID check and raise the same
// error.
template <typename Object>
domain::UUID readWatchCommandID(const Object& object, const char* key) {
    const auto parsed = domain::UUID::fromString(json::requiredString(object, key));
    if (!parsed)
        throw JsonError(JsonError::Code::invalidValue, key, "not a UUID");
    return *parsed;
}

} // namespace

domain::UUID WatchCommandID::read(const Json& object, const char* key) {
    return readWatchCommandID(object, key);
}

domain::UUID WatchCommandID::readRecord(const json::FlatObject& object, const char* key) {
    return readWatchCommandID(object, key);
}

namespace {

// Fields not set here keep their defaults: no approvalId, decision or text, and heldToConfirm
// false. Each factory therefore adds only what its kind needs.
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
    // Dictation of white space alone leaves text present but empty, and encode still writes the
    // key.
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
    // Only a session choice carries an id; the other two send an empty one.
    auto command = watchCommandBase(Kind::watchDefault, choice.kind == C::session ? choice.sessionId : "",
                                    std::move(scope), now, id);
    // These words must match the ones watchDefaultChoice compares with, or the choice is lost on
    // arrival.
    command.text = choice.kind == C::session ? "session" : choice.kind == C::recent ? "recent" : "newTask";
    return command;
}

WatchCommand::Seconds WatchCommand::lifetime() const {
    // Approvals and stops last 120 s, a default-session change 600 s, and both voice kinds fall
    // through to 86400 s, one day.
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
    // The comparison is strict: an approval issued at 12:00:00 still counts at 12:02:00 and has
    // expired a second later. The cast turns the floating-point seconds into the time type's own
    // duration.
    return issuedAt < WatchDate::shifted(now, -std::chrono::duration_cast<WatchTime::duration>(lifetime()));
}

std::optional<WatchDefaultChoice> WatchCommand::watchDefaultChoice() const {
    if (kind != Kind::watchDefault || !text)
        return std::nullopt;
    if (*text == "recent")
        return WatchDefaultChoice::of(WatchDefaultChoice::Kind::recent);
    if (*text == "newTask")
        return WatchDefaultChoice::of(WatchDefaultChoice::Kind::newTask);
    // A session choice without an id names no target, so it yields nothing, as an unknown word
    // does.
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
    // Unset optionals leave their key out instead of writing null; readWatchCommand reads them
    // back as optional.
    if (approvalId)
        out["approvalId"] = *approvalId;
    if (decision)
        out["decision"] = std::string(decisionWire.name(*decision));
    if (text)
        out["text"] = *text;
    return out;
}

namespace {

// These overloads give the template below one name for each read that differs between the two
// forms.
domain::UUID commandID(const Json& object) {
    return WatchCommandID::read(object, "id");
}
domain::UUID commandID(const json::FlatObject& object) {
    return WatchCommandID::readRecord(object, "id");
}
WatchTime commandIssuedAt(const Json& object) {
    return WatchDate::required(object, "issuedAt");
}
WatchTime commandIssuedAt(const json::FlatObject& object) {
    return WatchDate::requiredRecord(object, "issuedAt");
}

// One reading for the tree and for the stored document's quick path.
template <typename Object>
WatchCommand readWatchCommand(const Object& object) {
    json::requireObject(object, "watch command");
    WatchCommand command;
    command.id = commandID(object);
    const std::string kind = json::requiredString(object, "kind");
    const auto parsedKind = WatchCommand::kindWire.parse(kind);
    // Throwing keeps an unknown kind from passing as Kind::voice, the default of a new command.
    if (!parsedKind)
        throw JsonError(JsonError::Code::invalidValue, "kind", "unknown command kind " + kind);
    command.kind = *parsedKind;
    command.issuedAt = commandIssuedAt(object);
    command.scope = json::requiredString(object, "scope");
    command.sessionId = json::requiredString(object, "sessionId");
    command.approvalId = json::optionalString(object, "approvalId");
    // A missing decision is accepted and stays empty, whatever the kind; one that is present must
    // be a known word.
    if (const auto decision = json::optionalString(object, "decision")) {
        const auto parsed = WatchCommand::decisionWire.parse(*decision);
        if (!parsed)
            throw JsonError(JsonError::Code::invalidValue, "decision", "unknown decision " + *decision);
        command.decision = *parsed;
    }
    command.heldToConfirm = json::requiredBool(object, "heldToConfirm");
    command.text = json::optionalString(object, "text");
    return command;
}

} // namespace

WatchCommand WatchCommand::decode(const Json& object) {
    return readWatchCommand(object);
}

WatchCommand WatchCommand::decodeRecord(const json::FlatObject& record) {
    return readWatchCommand(record);
}

// A new field has to be added here, in encode and in readWatchCommand, or the two forms drift
// apart. Its place here is alphabetical: "id" comes before "issuedAt" because d sorts before s.
void WatchCommand::write(json::FlatWriter& out) const {
    // Keys in the tree writer's (sorted) order.
    out.beginObject();
    out.member("approvalId", approvalId);
    if (decision) {
        out.key("decision");
        out.string(decisionWire.name(*decision));
    }
    out.key("heldToConfirm");
    out.boolean(heldToConfirm);
    out.key("id");
    out.string(WatchCommandID::write(id));
    out.key("issuedAt");
    out.string(WatchDate::format(issuedAt));
    out.key("kind");
    out.string(kindWire.name(kind));
    out.key("scope");
    out.string(scope);
    out.key("sessionId");
    out.string(sessionId);
    out.member("text", text);
    out.endObject();
}

} // namespace zentrova::watch
