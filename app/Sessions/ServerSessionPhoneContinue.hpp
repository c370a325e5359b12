#pragma once
// Continue-on-phone through the relay: a "handoff" push for the session, sent with this computer's
// account identity. No identity: not paired; a failed request or an answer other than "ok" or
// "suppressed": failed.

#include "app/Sessions/SessionPhoneContinuing.hpp"
#include "app/Sessions/UsageAccountContext.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace zentrova::platform {
class HttpSession;
}

namespace zentrova::app {

class ServerSessionPhoneContinue final : public SessionPhoneContinuing {
public:
    using Context = std::function<std::optional<UsageAccountContext>()>;
    /// `session`: the application's relay session.
    ServerSessionPhoneContinue(Context context, std::shared_ptr<platform::HttpSession> session);
    platform::Async<SessionPhoneContinueResult> continueOnPhone(std::string sessionId) override;

    Context context;

private:
    std::shared_ptr<platform::HttpSession> session_;
};

} // namespace zentrova::app
