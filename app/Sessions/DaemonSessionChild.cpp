#include "app/Sessions/DaemonSessionChild.hpp"

#include "domain/StatusDerivation.hpp"

namespace zentrova::app {

std::optional<AccountReplyTarget> DaemonSessionChild::replyTarget() const {
    if (startedBy != "daemon" || pid < 1 || nativeInputMode)
        return std::nullopt;
    const bool idleForInput = state == "idle" && (!waitingReason || *waitingReason == "input");
    const bool waitingForInput = state == "waiting" && waitingReason == "input";
    if (!idleForInput && !waitingForInput)
        return std::nullopt;
    return AccountReplyTarget{peltoSessionId, pid, startedAt};
}

SessionStatus DaemonSessionChild::windowStatus() const {
    domain::ConversationStatusFacts facts;
    facts.channelLive = true;
    facts.machine = domain::ConversationMachineState::reachable;
    const bool waiting = state == "waiting";
    facts.pendingApprovals = waiting && waitingReason != "input" && waitingReason != "question" ? 1 : 0;
    facts.pendingQuestions = waiting && waitingReason == "question" ? 1 : 0;
    facts.mainTurnRunning = state == "running";
    return SessionStatus::fromDerived(domain::StatusDerivation::derive(facts).status, waitingReason);
}

} // namespace zentrova::app
