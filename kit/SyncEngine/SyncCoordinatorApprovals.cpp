// The engine's side of an agent's questions to its user: the pending permission requests and question
// forms as the engine holds them, the sessions' data keys for the watch, and the two session calls that
// carry the user's decision or answers to the computer. Nothing here changes the engine's state: a
// request stays listed until the computer publishes the session's next agent state.

#include "kit/Models/AgentCommunication.hpp"
#include "kit/Models/CompletedAgentCommunication.hpp"
#include "kit/Sync/SyncError.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "platform/Json.hpp"

#include <algorithm>

namespace zentrova::kit {

namespace {

constexpr std::size_t watchKeyBytes = 32;

} // namespace

std::vector<ApprovalSummary> SyncCoordinator::approvals() {
    assertOnStrand();
    return snapshot.approvals;
}

std::vector<AgentCommunicationSummary> SyncCoordinator::pendingCommunications(const std::string& sessionId) {
    assertOnStrand();
    auto record = sessionRecords.find(sessionId);
    if (record == sessionRecords.end())
        return {};
    auto state = agentStates.find(sessionId);
    if (state == agentStates.end())
        return {};
    const auto activity = activities.find(sessionId);
    const bool live = activity != activities.end() ? activity->second.active : record->second.active;
    if (!live || !state->second.communications)
        return {};
    const auto* completed =
        state->second.completedCommunications ? &*state->second.completedCommunications : nullptr;
    std::vector<AgentCommunicationSummary> pending;
    for (const auto& [id, communication] : *state->second.communications) {
        if (!isPendingCommunication(id, communication, completed))
            continue;
        pending.push_back({id, sessionId, communication.kind.value_or("form"), communication,
                           communication.createdAt.value_or(0)});
    }
    std::stable_sort(pending.begin(), pending.end(),
                     [](const auto& a, const auto& b) { return a.createdAt < b.createdAt; });
    return pending;
}

std::map<std::string, platform::Bytes>
SyncCoordinator::dataKeysForWatch(const std::vector<std::string>& sessionIDs) {
    assertOnStrand();
    std::map<std::string, platform::Bytes> keys;
    for (const auto& id : sessionIDs) {
        auto sessionCrypto = crypto(id);
        if (!sessionCrypto || !sessionCrypto->dataEncryptionKey() ||
            sessionCrypto->dataEncryptionKey()->size() != watchKeyBytes)
            continue;
        keys.insert_or_assign(id, *sessionCrypto->dataEncryptionKey());
    }
    return keys;
}

platform::Async<void> SyncCoordinator::approve(std::string sessionId, std::string requestId,
                                               SyncPermissionDecision decision) {
    (void)requestId; // the decision names its request on the wire
    std::function<platform::Async<void>()> body = [this, sessionId, decision]() -> platform::Async<void> {
        auto sessionCrypto = crypto(sessionId);
        if (!sessionCrypto)
            throw SyncError::of(SyncError::Code::approvalUnavailable);
        auto params = platform::json::writeCompact(decision.encode(), platform::SlashEscaping::escaped);
        auto encryptor = sessionCrypto->encryptor();
        co_await realtime->sessionRPC(sessionId, "permission", std::move(params), std::move(encryptor));
    };
    co_await isolated(std::move(body));
}

platform::Async<void> SyncCoordinator::answerCommunication(std::string sessionId, std::string communicationId,
                                                           std::map<std::string, AgentQuestionAnswer> answers,
                                                           std::string kind) {
    std::function<platform::Async<void>()> body = [this, sessionId, communicationId, answers,
                                                   kind]() -> platform::Async<void> {
        auto sessionCrypto = crypto(sessionId);
        if (!sessionCrypto)
            throw SyncError::of(SyncError::Code::sessionUnavailable);
        platform::OrderedJson reply = platform::OrderedJson::object();
        reply["id"] = communicationId;
        reply["kind"] = kind;
        reply["status"] = "answered";
        auto& encodedAnswers = reply["answers"] = platform::OrderedJson::object();
        for (const auto& [key, answer] : answers)
            encodedAnswers[key] = platform::OrderedJson::parse(answer.encode().dump());
        auto params = platform::json::writeCompact(reply, platform::SlashEscaping::escaped);
        auto encryptor = sessionCrypto->encryptor();
        co_await realtime->sessionRPC(sessionId, "communication", std::move(params), std::move(encryptor));
    };
    co_await isolated(std::move(body));
}

} // namespace zentrova::kit
