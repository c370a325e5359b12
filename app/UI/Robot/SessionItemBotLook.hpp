#pragma once
// The robot look of a sessions-window row: its displayed status and last activity as robot facts.

#include "app/SessionsWindow/SessionItem.hpp"
#include "app/UI/Robot/AgentBotLook.hpp"

namespace zentrova::app {

/// A waiting row whose reason mentions a question waits on a question, any other on an approval.
AgentBotFacts botFacts(const SessionItem& item, SessionItem::Date now);
AgentBotLook botLook(const SessionItem& item, SessionItem::Date now);

} // namespace zentrova::app
