#pragma once
// The readable, unencrypted part of a turn notice for the phone: its kind, a title (the agent's
// name), a one-line body and the routing values.

#include "platform/WireEnum.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zentrova::watch {

enum class PlainPushKind { done, permission, question, error, offline, handoff };

inline constexpr auto plainPushKindWire = platform::makeWireTable<PlainPushKind>(
    std::pair{PlainPushKind::done, "done"}, std::pair{PlainPushKind::permission, "permission"},
    std::pair{PlainPushKind::question, "question"}, std::pair{PlainPushKind::error, "error"},
    std::pair{PlainPushKind::offline, "offline"}, std::pair{PlainPushKind::handoff, "handoff"});

struct PlainPushKinds {
    /// The kind sent on the wire: a handoff travels as "done".
    static std::string_view wireKind(PlainPushKind kind);
    /// "PUSH_DONE", "PUSH_PERMISSION", ...
    static std::string_view phraseKey(PlainPushKind kind);
    /// The localised phrase of the kind.
    static std::string phrase(PlainPushKind kind);
};

struct PlainPush {
    static constexpr std::string_view fallbackTitle = "Zentrova";
    static const std::set<std::string>& allowedDataKeys();

    PlainPushKind kind = PlainPushKind::done;
    std::string title;
    std::string body;
    std::map<std::string, std::string> data;

    /// The title is the trimmed agent name, or "Zentrova" when it is blank or the kind is offline or
    /// handoff; the data carries "kind" and every routing value that is present and not empty.
    static PlainPush make(PlainPushKind kind, const std::optional<std::string>& agentName,
                          const std::optional<std::string>& agentId,
                          const std::optional<std::string>& sessionId,
                          const std::optional<std::string>& machineId,
                          const std::optional<std::string>& requestId);

    friend bool operator==(const PlainPush&, const PlainPush&) = default;
};

} // namespace zentrova::watch
