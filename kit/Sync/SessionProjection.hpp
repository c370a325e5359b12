#pragma once
// What a session-protocol envelope (a message whose role is "session") says for the timeline: the row's
// role and text, whether it ends the agent's turn, and whether it starts or ends thinking.

#include "kit/Sync/TimelineMessage.hpp"

#include <optional>
#include <string>

namespace zentrova::kit {

struct SessionProjection {
    TimelineRole role = TimelineRole::session;
    std::string text;
    bool endsTurn = false;
    /// True when the envelope starts a turn, false when it ends one, nothing when it says neither.
    std::optional<bool> thinking;

    friend bool operator==(const SessionProjection&, const SessionProjection&) = default;
};

} // namespace zentrova::kit
