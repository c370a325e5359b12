/*
 * Converts install requests and their answers to and from JSON. Enumerations travel as words from
 * their wire tables, optional members are written only when set, and a status inside an answer is
 * handed to AgentInstallStatus. Answers made locally go through failure(), which pairs a fixed
 * code with translated text.
 */
#include "kit/Agents/AgentInstallRequest.hpp"

#include "kit/Localization/KitResources.hpp"
#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;
using platform::Json;
using platform::JsonError;

Json AgentInstallRequest::encode() const {
    Json out{{"action", std::string(agentInstallActionWire.name(action))}, {"agent", agent}};
    if (jobId)
        out["jobId"] = *jobId;
    // Tests whether an answer was given, not its value, so a refusal is sent as false and stays
    // distinct from no answer.
    if (accept)
        out["accept"] = *accept;
    return out;
}

AgentInstallRequest AgentInstallRequest::decode(const Json& object) {
    json::requireObject(object, "install request");
    AgentInstallRequest request;
    const std::string word = json::requiredString(object, "action");
    const auto action = agentInstallActionWire.parse(word);
    // An unknown word is rejected rather than replaced by the default action, which would turn the
    // request into a status query.
    if (!action)
        throw JsonError(JsonError::Code::invalidValue, "action", "unknown action " + word);
    request.action = *action;
    request.agent = json::requiredString(object, "agent");
    request.jobId = json::optionalString(object, "jobId");
    request.accept = json::optionalBool(object, "accept");
    return request;
}

namespace {

// The values follow the member order of AgentInstallResponse. Only the message is translated; the
// code is the same in every language, so callers should compare the code.
AgentInstallResponse failure(const char* code, std::string_view message) {
    return {false, code, KitResources::tr(message), std::nullopt};
}

} // namespace

AgentInstallResponse AgentInstallResponse::offline() {
    return failure("offline", "这台电脑当前不可用");
}

AgentInstallResponse AgentInstallResponse::badRequest() {
    return failure("bad-request", "请求无效");
}

AgentInstallResponse AgentInstallResponse::unsupported() {
    return failure("unsupported", "这台电脑的 Zentrova 版本过旧，或没有响应。请更新电脑端后重试。");
}

AgentInstallResponse AgentInstallResponse::badResponse() {
    return failure("bad-response", "电脑返回了无法识别的结果");
}

Json AgentInstallResponse::encode() const {
    Json out{{"ok", ok}};
    if (error)
        out["error"] = *error;
    if (message)
        out["message"] = *message;
    if (status)
        out["status"] = status->encode();
    return out;
}

AgentInstallResponse AgentInstallResponse::decode(const Json& object) {
    json::requireObject(object, "install response");
    AgentInstallResponse response;
    response.ok = json::requiredBool(object, "ok");
    response.error = json::optionalString(object, "error");
    response.message = json::optionalString(object, "message");
    // An absent key and an explicit null both leave the status empty. Any other value must decode
    // as a full status, and its errors pass on to the caller.
    if (const auto found = object.find("status"); found != object.end() && !found->is_null())
        response.status = AgentInstallStatus::decode(*found);
    return response;
}

} // namespace zentrova::kit
