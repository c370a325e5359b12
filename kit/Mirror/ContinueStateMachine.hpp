#pragma once
// The pure rules of an in-place continue: the next phase for a phase and an event. Pairs the rules
// do not name leave the phase unchanged.

#include "kit/Mirror/ContinueEvent.hpp"
#include "kit/Mirror/ContinuePhase.hpp"

namespace zentrova::kit {

struct ContinueStateMachine {
    static ContinuePhase reduce(const ContinuePhase& phase, const ContinueEvent& event, int maxAttempts);
};

} // namespace zentrova::kit
