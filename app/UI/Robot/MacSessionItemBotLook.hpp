#pragma once
// The robot look of a sessions-window row: its displayed status and last activity as robot facts.

#include "app/Sessions/MacSessionItem.hpp"
#include "app/UI/Robot/AgentBotLook.hpp"

namespace zentrova::app {

/// A waiting row whose reason mentions a question waits on a question, any other on an approval.
AgentBotFacts botFacts(const MacSessionItem& item, MacSessionItem::Date now);
AgentBotLook botLook(const MacSessionItem& item, MacSessionItem::Date now);

} // namespace zentrova::app
