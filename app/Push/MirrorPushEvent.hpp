#pragma once
// One turn push for the phone: the relay session it is about, what happened and which agent.

#include "app/Push/MirrorAgent.hpp"
#include "watchkit/PlainPush.hpp"

#include <optional>
#include <string>

namespace zentrova::app {

struct MirrorPushEvent {
    /// The relay session id of the mirrored session.
    std::string sessionId;
    watch::PlainPushKind kind = watch::PlainPushKind::done;
    MirrorAgent agent;
    std::optional<std::string> requestId;

    friend bool operator==(const MirrorPushEvent&, const MirrorPushEvent&) = default;
};

} // namespace zentrova::app
