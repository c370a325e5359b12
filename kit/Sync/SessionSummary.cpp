#include "kit/Sync/SessionSummary.hpp"

#include <algorithm>

namespace zentrova::kit {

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

domain::ConversationStatusFacts
SessionSummary::statusFacts(const std::optional<MachineSummary>& machine) const {
    domain::ConversationStatusFacts facts;
    facts.deleted = false;
    facts.undecryptable = encryptionUnavailable.value_or(false);
    facts.ended = !active;
    facts.channelLive = active;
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
    facts.mainTurnRunning = active && isThinking;
    facts.subagentsRunning = runningSubagentCount();
    facts.lastTurnOutcome = domain::ConversationTurnOutcome::none;
    facts.terminalScreen = std::nullopt;
    facts.resumable = false;
    facts.continuedElsewhere = false;
    return facts;
}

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
    if (terminalMirror && !terminalMirror->claudeSessionId.empty()) {
        const char* agentText = nullptr;
        switch (terminalMirror->kind().kind()) {
        case MirrorAgentKind::Case::claude:
            agentText = "claude";
            break;
        case MirrorAgentKind::Case::codex:
            agentText = "codex";
            break;
        case MirrorAgentKind::Case::dsh:
            agentText = "dsh";
            break;
        case MirrorAgentKind::Case::other:
            break;
        }
        if (agentText)
            add(std::string(agentText) + ":" + terminalMirror->claudeSessionId);
    }
    return keys;
}

domain::ConversationMember::Channel SessionSummary::conversationChannel() const {
    using Channel = domain::ConversationMember::Channel;
    if (terminalMirror)
        return terminalMirror->bridge.value_or(!terminalMirror->readOnly) ? Channel::bridgeMirror
                                                                          : Channel::readOnlyMirror;
    if (adopted)
        return adoptedReadOnly ? Channel::readOnlyMirror : Channel::adoptedMirror;
    return Channel::liveSession;
}

} // namespace zentrova::kit
