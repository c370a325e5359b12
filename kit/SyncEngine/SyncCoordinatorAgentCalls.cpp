// What a computer knows of its agent tools: the models each offers, which are installed and ready,
// how to set them up, and one step of a remote install. None of these throws: a failure is false,
// nothing, or an install answer that carries an error code and a message for the user.

#include "kit/Agents/AgentInstallRequest.hpp"
#include "kit/Agents/AgentModelStore.hpp"
#include "kit/Agents/AgentReadinessStore.hpp"
#include "kit/Sync/ComputerCallAnswers.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "platform/Json.hpp"

namespace zentrova::kit {

namespace {

/// Forced readiness asks the computer for a fresh probe with exactly this text.
constexpr std::string_view forcedReadiness = R"({"force":true})";

} // namespace

platform::Async<bool> SyncCoordinator::refreshAgentModels(std::string machineId, AgentModelStore& store) {
    std::optional<AgentModelsReport> report;
    try {
        auto reply =
            co_await computerCall(CallRoute::machine, std::move(machineId), "list-agent-models", "{}");
        report = ComputerCallAnswers::modelsReport(reply);
    } catch (const std::exception&) {
        co_return false;
    }
    co_return report ? store.apply(*report) : false;
}

platform::Async<bool> SyncCoordinator::refreshAgentReadiness(std::string machineId, bool force,
                                                             AgentReadinessStore& store) {
    SyncRealtimeTransport::Encryptor encryptor;
    try {
        encryptor = co_await callKey(CallRoute::machine, machineId);
    } catch (const std::exception&) {
        co_return false;
    }
    if (force) {
        try {
            co_await remoteCall(CallRoute::machine, machineId, "refresh-agent-availability", "{}", encryptor);
        } catch (const std::exception&) {
            // The readiness asked for next still says what the computer knows.
        }
    }
    std::optional<AgentReadinessReport> report;
    std::string params = force ? std::string(forcedReadiness) : std::string("{}");
    try {
        auto reply = co_await remoteCall(CallRoute::machine, machineId, "agent-readiness", std::move(params),
                                         encryptor);
        report = ComputerCallAnswers::readinessReport(reply);
    } catch (const std::exception&) {
        co_return false;
    }
    co_return report ? store.apply(*report, machineId) : false;
}

platform::Async<std::optional<AgentSetupGuideSnapshot>>
SyncCoordinator::agentSetupGuide(std::string machineId, std::optional<std::string> agentId, bool force) {
    auto params = ComputerCallAnswers::setupGuideParameters(agentId, force);
    try {
        auto reply = co_await computerCall(CallRoute::machine, std::move(machineId), "agent-setup-guide",
                                           std::move(params));
        co_return ComputerCallAnswers::setupGuide(reply);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

platform::Async<AgentInstallResponse> SyncCoordinator::agentInstall(std::string machineId,
                                                                    AgentInstallRequest request) {
    SyncRealtimeTransport::Encryptor encryptor;
    try {
        encryptor = co_await callKey(CallRoute::machine, machineId);
    } catch (const std::exception&) {
        co_return AgentInstallResponse::offline();
    }
    std::string params;
    try {
        params = platform::json::writeCompact(request.encode(), platform::SlashEscaping::escaped);
    } catch (const std::exception&) {
        co_return AgentInstallResponse::badRequest();
    }
    platform::Bytes reply;
    try {
        reply = co_await remoteCall(CallRoute::machine, std::move(machineId), "agent-install",
                                    std::move(params), std::move(encryptor));
    } catch (const std::exception&) {
        co_return AgentInstallResponse::unsupported();
    }
    co_return ComputerCallAnswers::installResponse(reply);
}

} // namespace zentrova::kit
