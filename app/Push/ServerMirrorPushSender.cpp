#include "app/Push/ServerMirrorPushSender.hpp"

#include "app/Sessions/AccountRelayClient.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "watchkit/PlainPush.hpp"

namespace zentrova::app {

ServerMirrorPushSender::ServerMirrorPushSender(ContextProvider context, ResultObserver onResult,
                                               std::shared_ptr<platform::HttpSession> session,
                                               std::shared_ptr<platform::Sleeper> sleeper)
    : context_(std::move(context))
    , onResult_(std::move(onResult))
    , session_(std::move(session))
    , sleeper_(std::move(sleeper)) {}

kit::SessionPushEventRequest ServerMirrorPushSender::request(const MirrorPushEvent& event,
                                                             const std::string& machineId) {
    const auto plain = watch::PlainPush::make(
        event.kind, event.agent.displayName, event.agent.flavor, event.sessionId,
        machineId.empty() ? std::nullopt : std::optional<std::string>(machineId), event.requestId);
    kit::SessionPushEventRequest request;
    request.kind = std::string(watch::PlainPushKinds::wireKind(plain.kind));
    request.title = plain.title;
    request.body = plain.body;
    request.data = plain.data;
    return request;
}

platform::Async<void> ServerMirrorPushSender::send(MirrorPushEvent event) const {
    const auto context = context_ ? context_() : std::nullopt;
    if (!context) {
        co_return;
    }
    const auto body = request(event, context->machineId);
    const auto api = accountRelayClient(*context, session_, sleeper_);
    std::optional<kit::SessionPushEventResponse> response;
    try {
        response = co_await api->sendSessionPushEvent(event.sessionId, body);
    } catch (const std::exception&) {
        response.reset();
    }
    if (onResult_) {
        onResult_(event.sessionId, body, response);
    }
}

} // namespace zentrova::app
