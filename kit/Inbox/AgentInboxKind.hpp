#pragma once
// What an inbox message is about, and how urgent it is; both travel as their raw words.

#include "platform/WireEnum.hpp"

#include <optional>
#include <string_view>

namespace zentrova::kit {

enum class AgentInboxKind { agentMessage, reminder, sessionEvent, machineEvent };

inline constexpr auto agentInboxKindWire = platform::makeWireTable<AgentInboxKind>(
    std::pair{AgentInboxKind::agentMessage, "agent-message"}, std::pair{AgentInboxKind::reminder, "reminder"},
    std::pair{AgentInboxKind::sessionEvent, "session-event"},
    std::pair{AgentInboxKind::machineEvent, "machine-event"});

/// Every kind but the session events stands on its own in the inbox.
constexpr bool isStandalone(AgentInboxKind kind) {
    return kind != AgentInboxKind::sessionEvent;
}

enum class AgentInboxLevel { info, warning };

inline constexpr auto agentInboxLevelWire = platform::makeWireTable<AgentInboxLevel>(
    std::pair{AgentInboxLevel::info, "info"}, std::pair{AgentInboxLevel::warning, "warning"});

} // namespace zentrova::kit
