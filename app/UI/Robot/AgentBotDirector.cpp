/*
 * Decides whether an offered look is shown at once or parked as pending. Showing a look logs its
 * time, and that log sets how long later calm looks wait.
 */
#include "app/UI/Robot/AgentBotDirector.hpp"

#include <algorithm>

namespace zentrova::app {

namespace {

bool isUrgent(AgentBotLook look) {
    switch (look) {
    case AgentBotLook::permission:
    case AgentBotLook::question:
    case AgentBotLook::done:
    case AgentBotLook::failed:
    case AgentBotLook::offline:
        return true;
    default:
        return false;
    }
}

} // namespace

AgentBotLook AgentBotDirector::show(AgentBotLook look, double now) {
    shown_ = look;
    shownSince_ = now;
    pending_.reset();
    changes_.push_back(now);
    return shown_;
}

AgentBotLook AgentBotDirector::offer(AgentBotLook look, double now) {
    if (look == shown_) {
        // Going back to the shown look drops the pending one, so its confirmation starts over.
        pending_.reset();
        return shown_;
    }
    if (isUrgent(look))
        return show(look, now);

    std::erase_if(changes_, [now](double t) { return now - t > guardWindow; });
    // With changes at 0, 5, 10 and 15, a calm look offered at 20 faces the 12 second hold.
    const double needed = static_cast<int>(changes_.size()) >= guardChanges ? guardedHold : hold;
    if (!pending_ || pending_->look != look) {
        pending_ = Pending{look, now};
        return shown_;
    }
    if (now - pending_->since < confirmation || now - shownSince_ < needed)
        return shown_;
    return show(look, now);
}

} // namespace zentrova::app
