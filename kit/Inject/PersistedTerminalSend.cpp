#include "kit/Inject/PersistedTerminalSend.hpp"

#include "kit/Inject/TerminalInject.hpp"
#include "kit/Inject/TerminalInjectJson.hpp"

namespace zentrova::kit {

namespace json = platform::json;

std::chrono::milliseconds PersistedTerminalSend::age(platform::Clock::WallTime now) const {
    return TerminalInject::age(TerminalInject::nowMilliseconds(now), createdAt)
        .value_or(std::chrono::milliseconds::max());
}

TerminalInjectRequest PersistedTerminalSend::request(platform::Clock::WallTime now, bool noteRoomNow) const {
    TerminalInjectRequest r;
    r.id = requestId;
    r.kind = TerminalInjectRequest::Kind::send;
    r.text = text;
    r.waitForIdle = true;
    if (clearDraft)
        r.clearDraft = true;
    r.attachments = attachments;
    if (reopen)
        r.reopen = true;
    if (!(noteRoomNow && noteRoom.value_or(true)))
        r.noteRoom = false;
    r.createdAt = TerminalInject::nowMilliseconds(now);
    return r;
}

void to_json(platform::Json& j, const PersistedTerminalSend& v) {
    j = platform::Json{{"requestId", v.requestId},
                       {"sessionId", v.sessionId},
                       {"text", v.text},
                       {"createdAt", v.createdAt},
                       {"reopen", v.reopen},
                       {"clearDraft", v.clearDraft},
                       {"state", std::string(persistedTerminalSendStateNames.name(v.state))}};
    inject_json::putOptional(j, "attachments", v.attachments);
    inject_json::putOptional(j, "noteRoom", v.noteRoom);
}

void from_json(const platform::Json& j, PersistedTerminalSend& v) {
    json::requireObject(j, "persisted terminal send");
    PersistedTerminalSend out;
    out.requestId = json::requiredString(j, "requestId");
    out.sessionId = json::requiredString(j, "sessionId");
    out.text = json::requiredString(j, "text");
    out.createdAt = json::requiredInt(j, "createdAt");
    out.reopen = json::requiredBool(j, "reopen");
    out.clearDraft = json::requiredBool(j, "clearDraft");
    if (const auto* list = inject_json::optionalArray(j, "attachments"))
        out.attachments = inject_json::decodeList<TerminalInjectAttachment>(*list);
    out.state = inject_json::requiredEnum(j, "state", persistedTerminalSendStateNames);
    out.noteRoom = json::optionalBool(j, "noteRoom");
    v = std::move(out);
}

} // namespace zentrova::kit
