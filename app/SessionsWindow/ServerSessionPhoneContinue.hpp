#pragma once
// Continue-on-phone through the relay: a "handoff" push for the session, sent with this computer's
// account identity. No identity: not paired; a failed request or an answer other than "ok" or
// "suppressed": failed.

#include "app/Sessions/UsageAccountContext.hpp"
#include "app/SessionsWindow/SessionPhoneContinuing.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace zentrova::platform {
class HttpSession;
class Sleeper;
} // namespace zentrova::platform

namespace zentrova::app {

class ServerSessionPhoneContinue final : public SessionPhoneContinuing {
public:
    using Context = std::function<std::optional<UsageAccountContext>()>;
    /// `session`: the application's relay session; `sleeper`: what its relay clients' retries wait on.
    ServerSessionPhoneContinue(Context context, std::shared_ptr<platform::HttpSession> session,
                               std::shared_ptr<platform::Sleeper> sleeper);
    platform::Async<SessionPhoneContinueResult> continueOnPhone(std::string sessionId) override;

    Context context;

private:
    std::shared_ptr<platform::HttpSession> session_;
    std::shared_ptr<platform::Sleeper> sleeper_;
};

} // namespace zentrova::app
