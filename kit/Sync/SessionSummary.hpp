#pragma once
// A session as the sync engine lists it: here the fields that the live activities and the status
// rule read.

#include "domain/ConversationStatusFacts.hpp"
#include "kit/Mirror/TerminalMirrorInfo.hpp"
#include "kit/Models/ActiveSubAgents.hpp"
#include "kit/Models/SubagentRun.hpp"
#include "kit/Sync/MachineSummary.hpp"
#include "kit/Sync/SyncAgent.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct SessionSummary {
    std::string id{};
    std::string title{};
    std::optional<std::string> path{};
    std::optional<std::string> machineId{};
    SyncAgent agent = SyncAgent::unknown;
    std::optional<std::string> agentFlavor{};
    std::optional<std::string> summaryText{};
    std::optional<std::string> customTitle{};
    std::optional<std::string> firstUserText{};
    std::optional<std::string> lastAgentText{};
    /// Milliseconds since 1970.
    std::int64_t updatedAt = 0;
    /// The session is live on its computer.
    bool active = false;
    /// The agent is working on a turn.
    bool isThinking = false;
    std::int64_t pendingApprovalCount = 0;
    std::int64_t pendingQuestionCount = 0;
    std::optional<TerminalMirrorInfo> terminalMirror{};
    std::optional<ActiveSubAgents> activeSubAgents{};
    std::optional<bool> encryptionUnavailable{};
    std::optional<std::vector<SubagentRun>> subagentRuns{};

    /// 0 unless active; else the larger of the running runs and the active sub-agents' count.
    std::int64_t runningSubagentCount() const;
    /// The facts the status rule derives this session's status from; pure.
    domain::ConversationStatusFacts statusFacts(const std::optional<MachineSummary>& machine) const;

    friend bool operator==(const SessionSummary&, const SessionSummary&) = default;
};

} // namespace zentrova::kit
