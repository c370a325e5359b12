#pragma once
// A session as the sync engine describes it to every surface that shows or files sessions: the list,
// its conversation grouping, the status rule, the list cache on disk and the search index. A plain
// value; its JSON form (SessionSummaryCodec) is a stored format.

#include "domain/ConversationMember.hpp"
#include "domain/ConversationStatusFacts.hpp"
#include "domain/SessionListClassifier.hpp"
#include "domain/Zent/ZentSessionMetadata.hpp"
#include "kit/Commands/SlashCatalog.hpp"
#include "kit/Models/ActiveSubAgents.hpp"
#include "kit/Models/AgentLimitHint.hpp"
#include "kit/Models/AgentUsageLimits.hpp"
#include "kit/Models/CodexContinuationDelivery.hpp"
#include "kit/Models/DshSessionState.hpp"
#include "kit/Models/PhoneFilesDeclaration.hpp"
#include "kit/Models/SubagentRun.hpp"
#include "kit/Models/SyncAgent.hpp"
#include "kit/Models/TerminalMirrorInfo.hpp"
#include "kit/Sync/MachineSummary.hpp"
#include "kit/Sync/ResumeUnavailableReason.hpp"
#include "kit/Sync/SessionLiveStatus.hpp"
#include "kit/Sync/SessionUnreadableReason.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct SessionSummary {
    // Fields in declaration order; the JSON key of each is its name. Times are milliseconds since 1970.
    std::optional<DshSessionState> dshSession{};
    /// The engine found the session absent from the relay.
    std::optional<bool> goneOnServer{};
    std::optional<PhoneFilesDeclaration> phoneFiles{};
    std::optional<bool> steerSupported{};
    std::string id{};
    std::string title{};
    std::optional<std::string> path{};
    std::optional<std::string> host{};
    std::optional<std::string> machineId{};
    std::optional<std::int64_t> hostPid{};
    SyncAgent agent = SyncAgent::unknown;
    std::optional<std::string> summaryText{};
    std::optional<std::string> customTitle{};
    std::optional<std::string> nativeTitle{};
    std::optional<std::string> firstUserText{};
    std::optional<std::string> lastAgentText{};
    std::int64_t createdAt = 0;
    std::int64_t updatedAt = 0;
    /// The session is live on its computer.
    bool active = false;
    /// When the session was last seen alive.
    std::int64_t activeAt = 0;
    /// The agent is working on a turn.
    bool isThinking = false;
    std::int64_t pendingApprovalCount = 0;
    std::int64_t pendingQuestionCount = 0;
    std::optional<std::string> cliVersion{};
    std::optional<std::string> permissionMode{};
    std::optional<std::string> modelMode{};
    std::optional<std::string> effortLevel{};
    /// The metadata carries an agent-native id the session can be resumed from.
    bool hasBackendResumeID = false;
    std::optional<ResumeUnavailableReason> resumeUnavailableReason{};
    std::optional<std::vector<std::string>> slashCommands{};
    std::optional<SlashCatalog> slashCatalog{};
    std::optional<TerminalMirrorInfo> terminalMirror{};
    std::optional<CodexContinuationDelivery> codexContinuation{};
    std::optional<std::string> nativeMirrorHost{};
    /// The user drives the session on the computer.
    std::optional<bool> controlledByUser{};
    std::optional<AgentUsageLimits> usageLimits{};
    std::optional<ActiveSubAgents> activeSubAgents{};
    std::optional<std::string> agentFlavor{};
    std::optional<std::string> customAgentName{};
    std::optional<std::string> parentSessionId{};
    std::optional<bool> encryptionUnavailable{};
    std::optional<SessionUnreadableReason> encryptionUnavailableReason{};
    /// The agent's own key of the session, and any further keys it is known by.
    std::optional<std::string> nativeSessionKey{};
    std::vector<std::string> extraNativeKeys{};
    std::optional<std::string> backgroundReason{};
    /// The relay sequence number of the newest message known for the session.
    std::optional<std::int64_t> messageSeq{};
    std::optional<std::int64_t> lastReplySeq{};
    std::optional<std::int64_t> lastMessageAt{};
    std::optional<std::int64_t> userMessageCount{};
    /// The session adopts an agent session of another session or computer; `isReadOnlyAdoption`
    /// when it only mirrors it.
    bool isAdopted = false;
    bool isReadOnlyAdoption = false;
    std::optional<std::string> continuesSessionId{};
    std::optional<std::string> forkedFrom{};
    std::optional<std::string> currentTool{};
    std::optional<AgentLimitHint> limitHint{};
    std::optional<std::vector<SubagentRun>> subagentRuns{};
    std::optional<domain::ZentSessionMetadata> zent{};

    /// Every field at its default; `encryptionUnavailable` absent, as in a summary decoded without it.
    SessionSummary() = default;
    /// The engine's constructor: each value stored unchanged, `encryptionUnavailable` stored as
    /// present; the other eighteen fields start at their defaults.
    SessionSummary(std::string id, std::string title, std::optional<std::string> path,
                   std::optional<std::string> host, std::optional<std::string> machineId, SyncAgent agent,
                   std::optional<std::string> summaryText, std::optional<std::string> customTitle,
                   std::optional<std::string> nativeTitle, std::optional<std::string> firstUserText,
                   std::optional<std::string> lastAgentText, std::int64_t createdAt, std::int64_t updatedAt,
                   bool active, std::int64_t activeAt, bool isThinking, std::int64_t pendingApprovalCount,
                   std::int64_t pendingQuestionCount, std::optional<std::string> cliVersion,
                   std::optional<std::string> permissionMode, std::optional<std::string> modelMode,
                   std::optional<std::string> effortLevel, bool hasBackendResumeID,
                   std::optional<ResumeUnavailableReason> resumeUnavailableReason,
                   std::optional<std::vector<std::string>> slashCommands,
                   std::optional<SlashCatalog> slashCatalog, std::optional<TerminalMirrorInfo> terminalMirror,
                   std::optional<std::string> nativeMirrorHost, std::optional<bool> controlledByUser,
                   std::optional<std::string> agentFlavor, std::optional<std::string> customAgentName,
                   bool encryptionUnavailable, std::optional<std::int64_t> hostPid,
                   std::optional<AgentUsageLimits> usageLimits, std::optional<DshSessionState> dshSession,
                   std::optional<ActiveSubAgents> activeSubAgents, std::optional<std::string> parentSessionId,
                   std::optional<std::string> nativeSessionKey, bool isAdopted);

    /// `parentSessionId` present and not empty.
    bool isChildSession() const;
    /// The count of `activeSubAgents`; 0 without them.
    std::int64_t activeSubAgentCount() const;
    /// Their labels; empty without them or without labels.
    std::vector<std::string> activeSubAgentLabels() const;
    /// Active, not a terminal mirror, and the user drives it on the computer.
    bool isControlledFromTerminal() const;

    /// 0 unless active; else the larger of the running runs and the active sub-agents' count.
    std::int64_t runningSubagentCount() const;
    /// The facts the status rule derives this session's status from; pure.
    domain::ConversationStatusFacts statusFacts(const std::optional<MachineSummary>& machine) const;
    /// The derived status; idle when the rule gives none.
    domain::ConversationStatus conversationStatus(const std::optional<MachineSummary>& machine) const;
    /// As `conversationStatus`, with a run not updated for 30 minutes shown as possibly stuck.
    domain::ConversationStatus displayStatus(const std::optional<MachineSummary>& machine,
                                             std::int64_t nowMs) const;
    /// The live surfaces' status, derived without a machine.
    SessionLiveStatus liveStatus() const;
    /// Derived without a machine, the status is running.
    bool isInProgress() const;
    /// Derived without a machine, only sub-agents run, and the session is active.
    bool isSubagentOnlyActivity() const;

    /// The native keys without duplicates: `nativeSessionKey`, the extra keys, then for a terminal
    /// mirror with a native id its agent ("claude", "codex", "dsh"), ":" and that id.
    std::vector<std::string> conversationNativeKeys() const;
    /// A terminal mirror is a bridge when it takes replies, else read-only; a read-only adoption is
    /// read-only, another adoption adopted; anything else a live session.
    domain::ConversationMember::Channel conversationChannel() const;
    /// The session as conversation grouping sees it.
    domain::ConversationMember conversationMember() const;
    domain::SessionListFacts listFacts() const;
    domain::SessionListClass listClass() const;
    /// One of the always-on assistant's own sessions (flavor "hermes-zent" in any letter case).
    bool isZentSession() const;

    friend bool operator==(const SessionSummary&, const SessionSummary&) = default;
};

} // namespace zentrova::kit
