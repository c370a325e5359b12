#pragma once
// The kinds of agent event that may notify the user, with their wire names and the switch of the
// preferences that governs each.

#include "platform/WireEnum.hpp"

#include <optional>
#include <string_view>

namespace zentrova::store {

enum class NotifyEventKind {
    permission,
    question,
    done,
    error,
    offline,
    file,
    reminder,
    subagentDone,
    idle,
    agentMessage,
    preview,
    usageAlert
};

inline constexpr auto notifyEventKindWire = platform::makeWireTable<NotifyEventKind>(
    std::pair{NotifyEventKind::permission, "permission"}, std::pair{NotifyEventKind::question, "question"},
    std::pair{NotifyEventKind::done, "done"}, std::pair{NotifyEventKind::error, "error"},
    std::pair{NotifyEventKind::offline, "offline"}, std::pair{NotifyEventKind::file, "file"},
    std::pair{NotifyEventKind::reminder, "reminder"},
    std::pair{NotifyEventKind::subagentDone, "subagent-done"}, std::pair{NotifyEventKind::idle, "idle"},
    std::pair{NotifyEventKind::agentMessage, "agent-message"}, std::pair{NotifyEventKind::preview, "preview"},
    std::pair{NotifyEventKind::usageAlert, "usage-alert"});

/// Approval requests: the agent waits for the user.
constexpr bool isApproval(NotifyEventKind kind) {
    return kind == NotifyEventKind::permission || kind == NotifyEventKind::question;
}

/// The kind of a push's "kind" text: trimmed, then an exact wire name, or the two camel-case
/// spellings "subagentDone" and "usageAlert"; nothing otherwise.
std::optional<NotifyEventKind> notifyEventKind(const std::optional<std::string_view>& pushKind);

} // namespace zentrova::store
