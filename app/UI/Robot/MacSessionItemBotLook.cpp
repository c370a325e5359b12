/*
 * Translates a session row into the facts from which its robot look is derived, as of one given
 * moment. That moment decides the displayed status and also goes into the facts as the current
 * time, so both agree.
 */
#include "app/UI/Robot/MacSessionItemBotLook.hpp"

#include <algorithm>
#include <cctype>

namespace zentrova::app {

namespace {

bool mentionsQuestion(std::string reason) {
    // The by-value parameter is lowered in place, leaving the row's text alone. The unsigned char
    // matters because tolower is undefined for negative values.
    std::transform(reason.begin(), reason.end(), reason.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return reason.find("question") != std::string::npos;
}

} // namespace

AgentBotFacts botFacts(const MacSessionItem& item, MacSessionItem::Date now) {
    using domain::ConversationStatus;
    const auto shown = item.displayStatus(now);
    AgentBotFacts facts{ConversationStatus::idle};
    switch (shown.value) {
    case MacSessionStatus::Case::running:
        facts.status = ConversationStatus::running;
        break;
    case MacSessionStatus::Case::waiting:
        facts.status = ConversationStatus::needsYou;
        // A waiting row without a reason falls to approval, so exactly one of the two flags is
        // set.
        facts.hasQuestion = shown.waitingReason && mentionsQuestion(*shown.waitingReason);
        facts.hasApproval = !facts.hasQuestion;
        break;
    case MacSessionStatus::Case::done:
        facts.status = ConversationStatus::done;
        break;
    case MacSessionStatus::Case::idle:
        facts.status = ConversationStatus::idle;
        break;
    case MacSessionStatus::Case::failed:
        facts.status = ConversationStatus::failed;
        break;
    case MacSessionStatus::Case::offline:
        facts.status = ConversationStatus::offline;
        break;
    case MacSessionStatus::Case::possiblyStuck:
        facts.status = ConversationStatus::possiblyStuck;
        break;
    }
    facts.activity = AgentBotFacts::Activity::plain;
    facts.lastUpdateMs = MacSessionItem::milliseconds(item.lastActivity);
    facts.nowMs = MacSessionItem::milliseconds(now);
    // Set for every status, so a done row counts as fresh whatever its last activity.
    facts.doneIsFresh = true;
    return facts;
}

AgentBotLook botLook(const MacSessionItem& item, MacSessionItem::Date now) {
    return AgentBotLooks::derive(botFacts(item, now));
}

} // namespace zentrova::app
