/*
 * Supplies the phase titles and carries the progress of an install job over JSON. encode() writes
 * every key that decode() requires, even for empty values, and leaves out only an unset pathHint.
 * A status encodes and decodes its steps one by one through AgentInstallStepStatus, so an error in
 * a single step rejects the whole status.
 */
#include "kit/Agents/AgentInstallStatus.hpp"

#include "kit/Localization/KitResources.hpp"
#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;
using platform::Json;
using platform::JsonError;

std::string title(AgentInstallPhase phase) {
    switch (phase) {
    case AgentInstallPhase::preflight:
        return KitResources::tr("检查环境");
    case AgentInstallPhase::awaitingNodeConfirm:
        return KitResources::tr("需要 Node.js");
    case AgentInstallPhase::installingNode:
        return KitResources::tr("安装 Node.js");
    case AgentInstallPhase::installing:
        return KitResources::tr("正在安装");
    case AgentInstallPhase::verifying:
        return KitResources::tr("验证安装");
    case AgentInstallPhase::awaitingLogin:
        return KitResources::tr("等待登录");
    case AgentInstallPhase::installedUnverified:
        return KitResources::tr("已安装，登录待验证");
    case AgentInstallPhase::ready:
        return KitResources::tr("已就绪");
    case AgentInstallPhase::failed:
        return KitResources::tr("安装失败");
    case AgentInstallPhase::cancelled:
        break;
    }
    // Serves cancelled, and also gives a result for a value outside the enumeration.
    return KitResources::tr("已取消");
}

Json AgentInstallStepStatus::encode() const {
    // The title is sent as finished text, so the receiver shows it in the sender's wording,
    // whereas the state is a word that the receiver interprets.
    return Json{{"id", id}, {"title", title}, {"state", std::string(agentInstallStepStateWire.name(state))}};
}

AgentInstallStepStatus AgentInstallStepStatus::decode(const Json& object) {
    json::requireObject(object, "step");
    AgentInstallStepStatus step;
    step.id = json::requiredString(object, "id");
    step.title = json::requiredString(object, "title");
    const std::string word = json::requiredString(object, "state");
    const auto state = agentInstallStepStateWire.parse(word);
    // Unlike a phase, an unknown state has no substitute value and ends the decoding.
    if (!state)
        throw JsonError(JsonError::Code::invalidValue, "state", "unknown step state " + word);
    step.state = *state;
    return step;
}

Json AgentInstallStatus::encode() const {
    // steps starts as an empty array, so a job without steps still sends a list, as decode()
    // demands.
    Json out{{"jobId", jobId},
             {"agent", agent},
             {"agentName", agentName},
             {"phase", std::string(agentInstallPhaseWire.name(phase))},
             {"steps", Json::array()},
             {"logTail", logTail},
             {"message", message},
             {"dryRun", dryRun},
             {"needsNodeConfirm", needsNodeConfirm}};
    for (const auto& step : steps)
        out["steps"].push_back(step.encode());
    if (pathHint)
        out["pathHint"] = *pathHint;
    return out;
}

AgentInstallStatus AgentInstallStatus::decode(const Json& object) {
    json::requireObject(object, "install status");
    AgentInstallStatus status;
    status.jobId = json::requiredString(object, "jobId");
    status.agent = json::requiredString(object, "agent");
    status.agentName = json::requiredString(object, "agentName");
    // A phase that this side does not know (a newer Mac's) shows as failed; the key must be there.
    const auto phase = object.find("phase");
    if (phase == object.end())
        throw JsonError(JsonError::Code::missingKey, "phase", "missing");
    // A word such as "paused", or a value that is not a string, becomes failed. isTerminal() is
    // true for failed, so this side regards such a job as ended even if the sender is still
    // working on it. The type is tested first because get<std::string>() throws on other types.
    status.phase =
        phase->is_string()
            ? agentInstallPhaseWire.parse(phase->get<std::string>()).value_or(AgentInstallPhase::failed)
            : AgentInstallPhase::failed;
    const Json& steps = json::requiredMember(object, "steps");
    if (!steps.is_array())
        throw JsonError(JsonError::Code::wrongType, "steps", "expected an array");
    // Appends in array order, so the steps keep the sequence in which they were sent.
    for (const auto& step : steps)
        status.steps.push_back(AgentInstallStepStatus::decode(step));
    status.logTail = json::requiredStrings(object, "logTail");
    status.message = json::requiredString(object, "message");
    status.dryRun = json::requiredBool(object, "dryRun");
    status.needsNodeConfirm = json::requiredBool(object, "needsNodeConfirm");
    status.pathHint = json::optionalString(object, "pathHint");
    return status;
}

} // namespace zentrova::kit
