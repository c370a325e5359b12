// Controls over work on a computer: stopping its daemon, interrupting the agent's turn in a session,
// and changing a dsh session's model, mode or effort, adopted only as the computer confirms it.

#include "kit/Localization/KitResources.hpp"
#include "kit/Sync/ComputerCallAnswers.hpp"
#include "kit/Sync/DshOptionError.hpp"
#include "kit/Sync/SyncError.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::kit {

platform::Async<void> SyncCoordinator::stopDaemon(std::string machineId) {
    co_await computerCall(CallRoute::machine, std::move(machineId), "stop-daemon", "{}");
    // The daemon may answer anything or go away mid-answer; the lists tell what became of it.
    co_await refreshAll(RefreshReason::user);
}

platform::Async<void> SyncCoordinator::abort(std::string sessionId) {
    auto params = ComputerCallAnswers::parameters(platform::Json{{"reason", std::string(abortReason)}});
    co_await computerCall(CallRoute::session, std::move(sessionId), "abort", std::move(params));
}

platform::Async<DshSessionState> SyncCoordinator::setDshOption(std::string sessionId, std::string kind,
                                                               std::string value) {
    // The dsh session the change is meant for, read before anything is sent.
    std::function<platform::Async<std::string>()> precondition = [this, &sessionId, &kind,
                                                                  &value]() -> platform::Async<std::string> {
        auto found = sessionMetadata.find(sessionId);
        if (found == sessionMetadata.end() || found->second.flavor != "dsh" || !found->second.dshSession)
            throw SyncError::of(SyncError::Code::sessionUnavailable);
        const auto& state = *found->second.dshSession;
        auto choices = state.choices(kind);
        bool offered =
            std::any_of(choices.begin(), choices.end(),
                        [&](const DshSessionState::Choice& choice) { return choice.code == value; });
        if (!offered)
            throw SyncError::of(SyncError::Code::sessionUnavailable);
        co_return state.sessionId;
    };
    auto dshSessionId = co_await isolated<std::string>(std::move(precondition));
    auto encryptor = co_await callKey(CallRoute::session, sessionId);
    auto params = ComputerCallAnswers::parameters(platform::Json{
        {"kind", platform::text::lossyUTF8(kind)}, {"value", platform::text::lossyUTF8(value)}});
    auto reply = co_await remoteCall(CallRoute::session, sessionId, "dsh-set-option", std::move(params),
                                     std::move(encryptor));
    auto confirmed = ComputerCallAnswers::confirmedDshState(reply, kind, value, dshSessionId);
    // A metadata update that arrived meanwhile may have moved the session to another dsh session; the
    // answer of the older one is not written over it.
    std::function<platform::Async<bool>()> adopt = [this, &sessionId, &dshSessionId,
                                                    &confirmed]() -> platform::Async<bool> {
        auto found = sessionMetadata.find(sessionId);
        if (found == sessionMetadata.end() || !found->second.dshSession ||
            found->second.dshSession->sessionId != dshSessionId)
            co_return false;
        sessionMetadata.edit(sessionId).dshSession = confirmed;
        rebuildApprovalsAndSessions();
        co_return true;
    };
    if (!co_await isolated<bool>(std::move(adopt)))
        throw DshOptionError(KitResources::tr("dsh 未确认设置，原选择保持不变"));
    co_return confirmed;
}

} // namespace zentrova::kit
