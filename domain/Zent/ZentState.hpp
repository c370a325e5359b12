#pragma once
// The assistant's overall state on a computer and the state its avatar shows; both travel as their
// wire words in the status answer and in the state a computer publishes about itself.

#include "platform/WireEnum.hpp"

namespace zentrova::domain {

enum class ZentState {
    unsupportedPlatform,
    notInstalled,
    tooOld,
    unavailable,
    disabled,
    starting,
    healthy,
    asleep
};

inline constexpr auto zentStateNames = platform::makeWireTable<ZentState>(
    std::pair{ZentState::unsupportedPlatform, "unsupported-platform"},
    std::pair{ZentState::notInstalled, "not-installed"}, std::pair{ZentState::tooOld, "too-old"},
    std::pair{ZentState::unavailable, "unavailable"}, std::pair{ZentState::disabled, "disabled"},
    std::pair{ZentState::starting, "starting"}, std::pair{ZentState::healthy, "healthy"},
    std::pair{ZentState::asleep, "asleep"});

enum class ZentAvatarWireState {
    idle,
    thinking,
    working,
    answering,
    waiting,
    done,
    error,
    asleep,
    autonomyActive
};

inline constexpr auto zentAvatarWireStateNames = platform::makeWireTable<ZentAvatarWireState>(
    std::pair{ZentAvatarWireState::idle, "idle"}, std::pair{ZentAvatarWireState::thinking, "thinking"},
    std::pair{ZentAvatarWireState::working, "working"},
    std::pair{ZentAvatarWireState::answering, "answering"},
    std::pair{ZentAvatarWireState::waiting, "waiting"}, std::pair{ZentAvatarWireState::done, "done"},
    std::pair{ZentAvatarWireState::error, "error"}, std::pair{ZentAvatarWireState::asleep, "asleep"},
    std::pair{ZentAvatarWireState::autonomyActive, "autonomy-active"});

} // namespace zentrova::domain
