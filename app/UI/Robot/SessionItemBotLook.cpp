/*
 * Maps a session row to robot facts and derives the look from them. Status and current time are
 * taken from the same moment, so a look can be recomputed for any given time.
 */
#include "app/UI/Robot/SessionItemBotLook.hpp"

#include <algorithm>
#include <cctype>

namespace zentrova::app {

namespace {

bool mentionsQuestion(std::string reason) {
    // Lowering the text first lets "Question" match as well. Characters pass through unsigned char
    // because tolower is undefined for negative values.
    std::transform(reason.begin(), reason.end(), reason.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return reason.find("question") != std::string::npos;
}

} // namespace

AgentBotFacts botFacts(const SessionItem& item, SessionItem::Date now) {
    using domain::ConversationStatus;
    const auto shown = item.displayStatus(now);
    AgentBotFacts facts{ConversationStatus::idle};
    switch (shown.value) {
    case SessionStatus::Case::running:
        facts.status = ConversationStatus::running;
        break;
    case SessionStatus::Case::waiting:
        facts.status = ConversationStatus::needsYou;
        // The reason is tested for presence before it is read; without one the row waits on an
        // approval. The second flag is the negation of the first, so the two cannot both be set.
        facts.hasQuestion = shown.waitingReason && mentionsQuestion(*shown.waitingReason);
        facts.hasApproval = !facts.hasQuestion;
        break;
    case SessionStatus::Case::done:
        facts.status = ConversationStatus::done;
        break;
    case SessionStatus::Case::idle:
        facts.status = ConversationStatus::idle;
        break;
    case SessionStatus::Case::failed:
        facts.status = ConversationStatus::failed;
        break;
    case SessionStatus::Case::offline:
        facts.status = ConversationStatus::offline;
        break;
    case SessionStatus::Case::possiblyStuck:
        facts.status = ConversationStatus::possiblyStuck;
        break;
    }
    facts.activity = AgentBotFacts::Activity::plain;
    facts.lastUpdateMs = SessionItem::milliseconds(item.lastActivity);
    facts.nowMs = SessionItem::milliseconds(now);
    // Freshness is not computed from the times here; every done row is reported as fresh.
    facts.doneIsFresh = true;
    return facts;
}

AgentBotLook botLook(const SessionItem& item, SessionItem::Date now) {
    return AgentBotLooks::derive(botFacts(item, now));
}

} // namespace zentrova::app
