/*
 * Builds the readable push for a turn notice. make chooses the title, takes the body from the
 * phrase of the kind, and copies the routing values into a flat string map. The kind sent in that
 * map can differ from the one kept in the object.
 */
#include "watchkit/PlainPush.hpp"

#include "platform/text/Text.hpp"
#include "watchkit/WatchKitResources.hpp"

namespace zentrova::watch {

std::string_view PlainPushKinds::wireKind(PlainPushKind kind) {
    // Only the wire name is folded: a handoff keeps its own phrase, and push.kind stays handoff.
    return kind == PlainPushKind::handoff ? "done" : plainPushKindWire.name(kind);
}

std::string_view PlainPushKinds::phraseKey(PlainPushKind kind) {
    switch (kind) {
    case PlainPushKind::done:
        return "PUSH_DONE";
    case PlainPushKind::permission:
        return "PUSH_PERMISSION";
    case PlainPushKind::question:
        return "PUSH_QUESTION";
    case PlainPushKind::error:
        return "PUSH_ERROR";
    case PlainPushKind::offline:
        return "PUSH_OFFLINE";
    case PlainPushKind::handoff:
        break;
    }
    return "PUSH_HANDOFF";
}

std::string PlainPushKinds::phrase(PlainPushKind kind) {
    return trWatch(phraseKey(kind));
}

// These are exactly the keys make can write. make does not consult the set, so the two have to be
// changed together.
const std::set<std::string>& PlainPush::allowedDataKeys() {
    static const std::set<std::string> keys{"kind", "sessionId", "machineId", "requestId", "agent"};
    return keys;
}

PlainPush PlainPush::make(PlainPushKind kind, const std::optional<std::string>& agentName,
                          const std::optional<std::string>& agentId,
                          const std::optional<std::string>& sessionId,
                          const std::optional<std::string>& machineId,
                          const std::optional<std::string>& requestId) {
    PlainPush push;
    push.kind = kind;
    push.title = platform::text::trim(agentName.value_or(""), platform::text::isWhiteSpace);
    // An agent name of " Codex " gives the title "Codex" for done but "Zentrova" for offline. The
    // agent id still goes into the data in both cases.
    if (push.title.empty() || kind == PlainPushKind::offline || kind == PlainPushKind::handoff)
        push.title = std::string(fallbackTitle);
    push.body = PlainPushKinds::phrase(kind);
    push.data["kind"] = std::string(PlainPushKinds::wireKind(kind));
    // Absent and empty values leave no entry, so a routing key found in the data has a non-empty
    // value.
    const auto put = [&](const char* key, const std::optional<std::string>& value) {
        if (value && !value->empty())
            push.data[key] = *value;
    };
    put("sessionId", sessionId);
    put("machineId", machineId);
    put("requestId", requestId);
    put("agent", agentId);
    return push;
}

} // namespace zentrova::watch
