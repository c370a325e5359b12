#pragma once
// A session as the sync engine lists it: here the fields that the live activities and the status
// rule read.

#include "domain/ConversationMember.hpp"
#include "domain/ConversationStatusFacts.hpp"
#include "kit/Models/ActiveSubAgents.hpp"
#include "kit/Models/SubagentRun.hpp"
#include "kit/Models/TerminalMirrorInfo.hpp"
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
    // What the conversation writer reads besides.
    std::optional<std::string> host{};
    std::optional<std::string> nativeTitle{};
    /// Milliseconds since 1970.
    std::int64_t createdAt = 0;
    /// When the session was last seen alive, milliseconds since 1970.
    std::int64_t activeAt = 0;
    std::optional<std::string> parentSessionId{};
    std::optional<bool> goneOnServer{};
    /// The server's last message sequence of the session.
    std::int64_t messageSeq = 0;
    std::optional<std::int64_t> lastMessageAt{};
    std::optional<std::string> continuesSessionId{};
    /// The agent's own key of the session, and any further keys it is known by.
    std::optional<std::string> nativeSessionKey{};
    std::vector<std::string> extraNativeKeys{};
    /// The session was adopted from a terminal; `adoptedReadOnly` when it only mirrors.
    bool adopted = false;
    bool adoptedReadOnly = false;

    /// 0 unless active; else the larger of the running runs and the active sub-agents' count.
    std::int64_t runningSubagentCount() const;
    /// The facts the status rule derives this session's status from; pure.
    domain::ConversationStatusFacts statusFacts(const std::optional<MachineSummary>& machine) const;

    /// The native keys without duplicates: `nativeSessionKey`, the extra keys, then for a terminal
    /// mirror with a native id its agent ("claude", "codex", "dsh"), ":" and that id.
    std::vector<std::string> conversationNativeKeys() const;
    /// A terminal mirror is a bridge when it takes replies, else read-only; a read-only adoption is
    /// read-only, another adoption adopted; anything else a live session.
    domain::ConversationMember::Channel conversationChannel() const;

    friend bool operator==(const SessionSummary&, const SessionSummary&) = default;
};

} // namespace zentrova::kit
