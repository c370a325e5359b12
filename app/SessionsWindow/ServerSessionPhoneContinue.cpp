#include "app/SessionsWindow/ServerSessionPhoneContinue.hpp"

#include "app/Sessions/AccountRelayClient.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/Wire/SessionPushEventRequest.hpp"
#include "watchkit/PlainPush.hpp"

namespace zentrova::app {

using platform::Async;

ServerSessionPhoneContinue::ServerSessionPhoneContinue(Context identity,
                                                       std::shared_ptr<platform::HttpSession> session,
                                                       std::shared_ptr<platform::Sleeper> sleeper)
    : context(std::move(identity))
    , session_(std::move(session))
    , sleeper_(std::move(sleeper)) {}

Async<SessionPhoneContinueResult> ServerSessionPhoneContinue::continueOnPhone(std::string sessionId) {
    const std::optional<UsageAccountContext> identity = context ? context() : std::nullopt;
    if (!identity)
        co_return SessionPhoneContinueResult::notPaired;
    const auto api = accountRelayClient(*identity, session_, sleeper_);
    std::optional<std::string> machine;
    if (!identity->machineId.empty())
        machine = identity->machineId;
    const watch::PlainPush push = watch::PlainPush::make(watch::PlainPushKind::handoff, std::nullopt,
                                                         std::nullopt, sessionId, machine, std::nullopt);
    kit::SessionPushEventRequest event;
    event.kind = std::string(watch::PlainPushKinds::wireKind(watch::PlainPushKind::handoff));
    event.title = push.title;
    event.body = push.body;
    event.data = push.data;
    std::optional<std::string> result;
    bool failed = false;
    try {
        result = (co_await api->sendSessionPushEvent(sessionId, std::move(event))).result;
    } catch (const platform::CancellationError&) {
        throw;
    } catch (...) {
        failed = true;
    }
    if (failed)
        co_return SessionPhoneContinueResult::failed;
    if (result == "ok")
        co_return SessionPhoneContinueResult::delivered;
    if (result == "suppressed")
        co_return SessionPhoneContinueResult::suppressed;
    co_return SessionPhoneContinueResult::failed;
}

} // namespace zentrova::app
