#pragma once
// Asks the phone to continue a session: a push that opens it there. Never fails; the result says how
// it went.

#include "platform/runtime/Async.hpp"

#include <string>

namespace zentrova::app {

enum class SessionPhoneContinueResult { delivered, suppressed, notPaired, failed };

class SessionPhoneContinuing {
public:
    virtual ~SessionPhoneContinuing() = default;
    virtual platform::Async<SessionPhoneContinueResult> continueOnPhone(std::string sessionId) = 0;
};

} // namespace zentrova::app
