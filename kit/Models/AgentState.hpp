#pragma once
// The live state of one agent session as the agent daemon publishes it (decrypted from the relay
// session record): pending and decided permission requests, open and answered communications, usage
// limits, sub-agents, the current tool and more. The system only reads it.

#include "kit/Models/ActiveSubAgents.hpp"
#include "kit/Models/AgentCommunication.hpp"
#include "kit/Models/AgentCurrentTool.hpp"
#include "kit/Models/AgentLimitHint.hpp"
#include "kit/Models/AgentPermissionRequest.hpp"
#include "kit/Models/AgentStateValue.hpp"
#include "kit/Models/AgentUsageLimits.hpp"
#include "kit/Models/CodexContinuationDelivery.hpp"
#include "kit/Models/CompletedAgentCommunication.hpp"
#include "kit/Models/CompletedAgentPermissionRequest.hpp"
#include "kit/Models/SubagentRun.hpp"
#include "platform/JsonFwd.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct AgentState {
    std::optional<CodexContinuationDelivery> codexContinuation;
    /// True while the daemon reports the session as controlled by its user.
    std::optional<bool> controlledByUser;
    std::optional<AgentUsageLimits> usageLimits;
    std::optional<ActiveSubAgents> activeSubAgents;
    std::optional<AgentCurrentTool> currentTool;
    std::optional<AgentLimitHint> limitHint;
    std::optional<std::vector<SubagentRun>> subagentRuns;
    /// Keyed by the communication's identifier.
    std::optional<std::map<std::string, AgentCommunication>> communications;
    std::optional<std::map<std::string, CompletedAgentCommunication>> completedCommunications;
    /// Keyed by the request's identifier.
    std::optional<std::map<std::string, AgentPermissionRequest>> requests;
    std::optional<std::map<std::string, CompletedAgentPermissionRequest>> completedRequests;
    /// Carried unchanged, never interpreted; never the null value once decoded.
    std::optional<AgentStateValue> agentGoalStatus;

    /// Decodes the document. A bad value under a tolerant key (currentTool, limitHint, subagentRuns,
    /// codexContinuation) only drops that key; any other failure throws AgentStateDecodeError.
    static AgentState decode(const platform::Json& json);
    /// Decodes the document from its JSON text; malformed text throws AgentStateDecodeError too.
    static AgentState decodeText(std::string_view text);
    /// Writes the present keys only.
    platform::Json encode() const;
    friend bool operator==(const AgentState&, const AgentState&) = default;
};

} // namespace zentrova::kit
