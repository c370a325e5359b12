/*
 * Turns the stored fields of one session into the answers its surfaces need: a status, a place in
 * a conversation and a class in the list. The status methods build their facts in statusFacts,
 * hand them to the shared derivation rule and then read the status or the flags that come back.
 * conversationMember gathers native keys, channel and child flag for grouping, while listFacts
 * feeds the list classifier. The methods are const and cache nothing, and the current time comes
 * in as an argument.
 */
#include "kit/Sync/SessionSummary.hpp"

#include "domain/StatusDerivation.hpp"
#include "kit/Files/PhoneFileCapability.hpp"
#include "kit/Models/SessionTitleRules.hpp"

#include <algorithm>

namespace zentrova::kit {

// Members are initialised in the order the class declares them, so the list follows that order and
// not the order of the parameters: hostPid and dshSession arrive late but are set early. Many
// neighbouring parameters share a type, so two swapped arguments still compile; check call sites
// by position when the signature changes.
SessionSummary::SessionSummary(
    std::string inId, std::string inTitle, std::optional<std::string> inPath,
    std::optional<std::string> inHost, std::optional<std::string> inMachineId, SyncAgent inAgent,
    std::optional<std::string> inSummaryText, std::optional<std::string> inCustomTitle,
    std::optional<std::string> inNativeTitle, std::optional<std::string> inFirstUserText,
    std::optional<std::string> inLastAgentText, std::int64_t inCreatedAt, std::int64_t inUpdatedAt,
    bool inActive, std::int64_t inActiveAt, bool inIsThinking, std::int64_t inPendingApprovalCount,
    std::int64_t inPendingQuestionCount, std::optional<std::string> inCliVersion,
    std::optional<std::string> inPermissionMode, std::optional<std::string> inModelMode,
    std::optional<std::string> inEffortLevel, bool inHasBackendResumeID,
    std::optional<ResumeUnavailableReason> inResumeUnavailableReason,
    std::optional<std::vector<std::string>> inSlashCommands, std::optional<SlashCatalog> inSlashCatalog,
    std::optional<TerminalMirrorInfo> inTerminalMirror, std::optional<std::string> inNativeMirrorHost,
    std::optional<bool> inControlledByUser, std::optional<std::string> inAgentFlavor,
    std::optional<std::string> inCustomAgentName, bool inEncryptionUnavailable,
    std::optional<std::int64_t> inHostPid, std::optional<AgentUsageLimits> inUsageLimits,
    std::optional<DshSessionState> inDshSession, std::optional<ActiveSubAgents> inActiveSubAgents,
    std::optional<std::string> inParentSessionId, std::optional<std::string> inNativeSessionKey,
    bool inIsAdopted)
    : dshSession(std::move(inDshSession))
    , id(std::move(inId))
    , title(std::move(inTitle))
    , path(std::move(inPath))
    , host(std::move(inHost))
    , machineId(std::move(inMachineId))
    , hostPid(inHostPid)
    , agent(inAgent)
    , summaryText(std::move(inSummaryText))
    , customTitle(std::move(inCustomTitle))
    , nativeTitle(std::move(inNativeTitle))
    , firstUserText(std::move(inFirstUserText))
    , lastAgentText(std::move(inLastAgentText))
    , createdAt(inCreatedAt)
    , updatedAt(inUpdatedAt)
    , active(inActive)
    , activeAt(inActiveAt)
    , isThinking(inIsThinking)
    , pendingApprovalCount(inPendingApprovalCount)
    , pendingQuestionCount(inPendingQuestionCount)
    , cliVersion(std::move(inCliVersion))
    , permissionMode(std::move(inPermissionMode))
    , modelMode(std::move(inModelMode))
    , effortLevel(std::move(inEffortLevel))
    , hasBackendResumeID(inHasBackendResumeID)
    , resumeUnavailableReason(inResumeUnavailableReason)
    , slashCommands(std::move(inSlashCommands))
    , slashCatalog(std::move(inSlashCatalog))
    , terminalMirror(std::move(inTerminalMirror))
    , nativeMirrorHost(std::move(inNativeMirrorHost))
    , controlledByUser(inControlledByUser)
    , usageLimits(std::move(inUsageLimits))
    , activeSubAgents(std::move(inActiveSubAgents))
    , agentFlavor(std::move(inAgentFlavor))
    , customAgentName(std::move(inCustomAgentName))
    , parentSessionId(std::move(inParentSessionId))
    , encryptionUnavailable(inEncryptionUnavailable)
    , nativeSessionKey(std::move(inNativeSessionKey))
    , isAdopted(inIsAdopted) {}

bool SessionSummary::isChildSession() const {
    return parentSessionId && !parentSessionId->empty();
}

std::int64_t SessionSummary::activeSubAgentCount() const {
    // The count is reported even for an inactive session; runningSubagentCount is the one that
    // drops it then.
    return activeSubAgents ? activeSubAgents->count : 0;
}

std::vector<std::string> SessionSummary::activeSubAgentLabels() const {
    if (!activeSubAgents || !activeSubAgents->labels)
        return {};
    // Returns a copy, so the caller may keep it after the summary is gone.
    return *activeSubAgents->labels;
}

bool SessionSummary::isControlledFromTerminal() const {
    // An absent controlledByUser counts as not controlled.
    return active && !terminalMirror && controlledByUser.value_or(false);
}

// Two sources can describe the same sub-agents: the individual runs and the reported total. The
// larger is taken instead of the sum, so that one seen by both is not counted twice. With three
// runs of which two are running and a reported count of 1 the result is 2; with a reported count
// of 5 it is 5.
std::int64_t SessionSummary::runningSubagentCount() const {
    if (!active)
        return 0;
    std::int64_t running = 0;
    if (subagentRuns)
        running = std::count_if(subagentRuns->begin(), subagentRuns->end(), [](const SubagentRun& run) {
            return run.status == SubagentRunStatus::running;
        });
    return std::max(running, activeSubAgents ? activeSubAgents->count : 0);
}

// The single place where a summary is translated for the status rule, so a change here reaches the
// list, the live surfaces and the progress checks together. The facts set to a constant are not
// taken from the summary at all.
domain::ConversationStatusFacts
SessionSummary::statusFacts(const std::optional<MachineSummary>& machine) const {
    domain::ConversationStatusFacts facts;
    facts.deleted = false;
    facts.undecryptable = encryptionUnavailable.value_or(false);
    // Both ended and channelLive come from the one active flag, so they are always opposites here.
    facts.ended = !active;
    facts.channelLive = active;
    // No machine means unknown, which is kept apart from offline. Online is tested before
    // reconnecting, so a machine with both flags set counts as reachable.
    if (!machine)
        facts.machine = domain::ConversationMachineState::unknown;
    else if (machine->isOnline)
        facts.machine = domain::ConversationMachineState::reachable;
    else if (machine->isReconnecting)
        facts.machine = domain::ConversationMachineState::reconnecting;
    else
        facts.machine = domain::ConversationMachineState::offline;
    facts.pendingApprovals = pendingApprovalCount;
    facts.pendingQuestions = pendingQuestionCount;
    // A thinking flag left over on an inactive session must not count as a running turn.
    facts.mainTurnRunning = active && isThinking;
    facts.subagentsRunning = runningSubagentCount();
    facts.lastTurnOutcome = domain::ConversationTurnOutcome::none;
    facts.terminalScreen = std::nullopt;
    facts.resumable = false;
    facts.continuedElsewhere = false;
    return facts;
}

domain::ConversationStatus
SessionSummary::conversationStatus(const std::optional<MachineSummary>& machine) const {
    return domain::StatusDerivation::derive(statusFacts(machine))
        .status.value_or(domain::ConversationStatus::idle);
}

// Only a running status can be replaced; the others pass through. With updatedAt 1,000,000 the
// change comes at nowMs 2,800,000, when exactly 1,800,000 ms have passed; one millisecond earlier
// the session still shows as running. A zero or negative updatedAt, or a clock behind updatedAt,
// leaves it running.
domain::ConversationStatus SessionSummary::displayStatus(const std::optional<MachineSummary>& machine,
                                                         std::int64_t nowMs) const {
    constexpr std::int64_t stuckAfterMs = 30 * 60 * 1000;
    const auto status = conversationStatus(machine);
    // Subtracting only a positive updatedAt from now keeps the difference inside 64 bits for any clock
    // reading a device can give.
    if (status == domain::ConversationStatus::running && updatedAt >= 1 && nowMs >= updatedAt &&
        nowMs - updatedAt >= stuckAfterMs)
        return domain::ConversationStatus::possiblyStuck;
    return status;
}

// The ended flag is tested first, so it wins over whatever status was derived. A status that is
// neither running nor needsYou, or no status, ends up as idle.
SessionLiveStatus SessionSummary::liveStatus() const {
    const auto resolution = domain::StatusDerivation::derive(statusFacts(std::nullopt));
    if (resolution.flags.ended)
        return SessionLiveStatus::ended;
    if (resolution.status == domain::ConversationStatus::running)
        return SessionLiveStatus::working;
    // needsYou covers approvals and questions alike; the flag tells them apart, and an approval
    // wins when both are pending.
    if (resolution.status == domain::ConversationStatus::needsYou)
        return resolution.flags.hasApproval ? SessionLiveStatus::waitingApproval
                                            : SessionLiveStatus::awaitingInput;
    return SessionLiveStatus::idle;
}

bool SessionSummary::isInProgress() const {
    // The derived status is optional, and an empty one compares unequal to running, so no status
    // gives false.
    return domain::StatusDerivation::derive(statusFacts(std::nullopt)).status ==
           domain::ConversationStatus::running;
}

bool SessionSummary::isSubagentOnlyActivity() const {
    return active && domain::StatusDerivation::derive(statusFacts(std::nullopt)).flags.subagentOnly;
}

// Keys keep the order in which they are first added. With nativeSessionKey "codex:a1", extra keys
// "", "codex:a1" and "claude:b2", and a codex mirror of id "a1", the result is "codex:a1",
// "claude:b2": the empty key and both repeats are dropped.
std::vector<std::string> SessionSummary::conversationNativeKeys() const {
    std::vector<std::string> keys;
    auto add = [&](std::string key) {
        if (!key.empty() && std::find(keys.begin(), keys.end(), key) == keys.end())
            keys.push_back(std::move(key));
    };
    if (nativeSessionKey)
        add(*nativeSessionKey);
    for (const auto& key : extraNativeKeys)
        add(key);
    // The id is tested here because add rejects only a wholly empty key, and an agent name with a
    // bare colon would pass it. The field claudeSessionId is used for mirrors of every agent kind.
    if (terminalMirror && !terminalMirror->claudeSessionId.empty()) {
        const MirrorAgentKind kind = terminalMirror->kind();
        std::string agentText;
        switch (kind.kind()) {
        case MirrorAgentKind::Case::claude:
            agentText = "claude";
            break;
        case MirrorAgentKind::Case::codex:
            agentText = "codex";
            break;
        case MirrorAgentKind::Case::dsh:
            agentText = "dsh";
            break;
        // An agent outside the three fixed names supplies its own text as the prefix.
        case MirrorAgentKind::Case::other:
            agentText = kind.otherAgent();
            break;
        }
        add(agentText + ":" + terminalMirror->claudeSessionId);
    }
    return keys;
}

// The terminal mirror is tested before the adoption, so a session that is both is classed by its
// mirror. A bridge flag that is present decides alone, even against readOnly; isReadOnlyAdoption
// matters only when isAdopted is set.
domain::ConversationMember::Channel SessionSummary::conversationChannel() const {
    using Channel = domain::ConversationMember::Channel;
    // Without a bridge flag a mirror that is not read-only takes replies (older daemons wrote no flag).
    if (terminalMirror)
        return terminalMirror->bridge.value_or(!terminalMirror->readOnly) ? Channel::bridgeMirror
                                                                          : Channel::readOnlyMirror;
    if (isAdopted)
        return isReadOnlyAdoption ? Channel::readOnlyMirror : Channel::adoptedMirror;
    return Channel::liveSession;
}

domain::ConversationMember SessionSummary::conversationMember() const {
    domain::ConversationMember member;
    member.id = id;
    member.machineID = machineId;
    member.hostName = host;
    member.agentFlavor = agentFlavor;
    // Keys, child flag and channel are computed here; the other members are plain copies.
    member.nativeKeys = conversationNativeKeys();
    member.continuesSessionID = continuesSessionId;
    member.isChildSession = isChildSession();
    member.channel = conversationChannel();
    member.active = active;
    member.updatedAt = updatedAt;
    member.lastMessageAt = lastMessageAt;
    member.createdAt = createdAt;
    return member;
}

domain::SessionListFacts SessionSummary::listFacts() const {
    domain::SessionListFacts facts;
    facts.backgroundReason = backgroundReason;
    facts.messageSeq = messageSeq;
    facts.userMessageCount = userMessageCount;
    facts.active = active;
    // Passed on as stored, without the active check that statusFacts applies; active travels
    // beside it.
    facts.isThinking = isThinking;
    facts.needsUser = pendingApprovalCount > 0 || pendingQuestionCount > 0;
    // The first user text counts only if something remains after cleaning, so a text that cleans
    // to nothing is treated like a missing one.
    const auto cleaned = SessionTitleRules::clean(firstUserText);
    facts.hasUserText = cleaned && !cleaned->empty();
    return facts;
}

domain::SessionListClass SessionSummary::listClass() const {
    return domain::SessionListClassifier::classify(listFacts());
}

bool SessionSummary::isZentSession() const {
    return PhoneFileCapability::isZent(agentFlavor);
}

} // namespace zentrova::kit
