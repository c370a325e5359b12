#pragma once
// Sends a turn push through the relay's session push-event call: the event becomes a plain push (no
// message text, only what happened and which agent). A plain value; failures only reach `onResult`.

#include "app/Push/MirrorPushSending.hpp"
#include "app/Sessions/UsageAccountContext.hpp"
#include "kit/Wire/SessionPushEventRequest.hpp"
#include "kit/Wire/SessionPushEventResponse.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zentrova::platform {
class HttpSession;
class Sleeper;
} // namespace zentrova::platform

namespace zentrova::app {

class ServerMirrorPushSender final : public MirrorPushSending {
public:
    using ContextProvider = std::function<std::optional<UsageAccountContext>()>;
    using ResultObserver =
        std::function<void(const std::string& sessionId, const kit::SessionPushEventRequest&,
                           const std::optional<kit::SessionPushEventResponse>&)>;

    /// `session`: the application's relay session; `sleeper`: what its relay clients' retries wait on.
    ServerMirrorPushSender(ContextProvider context, ResultObserver onResult,
                           std::shared_ptr<platform::HttpSession> session,
                           std::shared_ptr<platform::Sleeper> sleeper);

    platform::Async<void> send(MirrorPushEvent event) const override;

    /// The request a push event becomes for an account's machine.
    static kit::SessionPushEventRequest request(const MirrorPushEvent& event, const std::string& machineId);

private:
    ContextProvider context_;
    ResultObserver onResult_;
    std::shared_ptr<platform::HttpSession> session_;
    std::shared_ptr<platform::Sleeper> sleeper_;
};

} // namespace zentrova::app
