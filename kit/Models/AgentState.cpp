#include "kit/Models/AgentState.hpp"

#include "kit/Models/AgentStateDecoding.hpp"

namespace zentrova::kit {

namespace {

using Json = platform::Json;

template <typename T>
std::optional<T> tolerant(const Json& document, const char* key) {
    const Json* value = AgentStateDecoding::member(document, key);
    if (value == nullptr)
        return std::nullopt;
    try {
        return T::decode(*value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

template <typename T>
std::optional<std::map<std::string, T>> strictMap(const Json& document, const char* key) {
    const Json* value = AgentStateDecoding::member(document, key);
    if (value == nullptr)
        return std::nullopt;
    if (!value->is_object())
        throw AgentStateDecodeError(AgentStateDecodeError::Code::typeMismatch, key, "expected object");
    std::map<std::string, T> out;
    for (auto it = value->begin(); it != value->end(); ++it)
        out.emplace(it.key(), AgentStateDecoding::nested(std::string(key) + "." + it.key(),
                                                         [&] { return T::decode(it.value()); }));
    return out;
}

template <typename T>
void putMap(Json& out, const char* key, const std::optional<std::map<std::string, T>>& map) {
    if (!map)
        return;
    Json object = Json::object();
    for (const auto& [id, record] : *map)
        object[id] = record.encode();
    out[key] = std::move(object);
}

} // namespace

AgentState AgentState::decode(const Json& json) {
    AgentStateDecoding::requireObject(json, "agent state");
    AgentState state;

    state.currentTool = tolerant<AgentCurrentTool>(json, "currentTool");
    state.limitHint = tolerant<AgentLimitHint>(json, "limitHint");
    if (const Json* runs = AgentStateDecoding::member(json, "subagentRuns");
        runs != nullptr && runs->is_array()) {
        std::vector<SubagentRun> list;
        list.reserve(runs->size());
        for (const auto& element : *runs)
            list.push_back(SubagentRun::decode(element));
        state.subagentRuns = std::move(list);
    }
    state.codexContinuation = tolerant<CodexContinuationDelivery>(json, "codexContinuation");

    state.controlledByUser = AgentStateDecoding::boolean(json, "controlledByUser");
    if (const Json* limits = AgentStateDecoding::member(json, "usageLimits"))
        state.usageLimits =
            AgentStateDecoding::nested("usageLimits", [&] { return AgentUsageLimits::decode(*limits); });
    if (const Json* active = AgentStateDecoding::member(json, "activeSubAgents"))
        state.activeSubAgents = ActiveSubAgents::decode(*active);
    state.communications = strictMap<AgentCommunication>(json, "communications");
    state.completedCommunications = strictMap<CompletedAgentCommunication>(json, "completedCommunications");
    state.requests = strictMap<AgentPermissionRequest>(json, "requests");
    state.completedRequests = strictMap<CompletedAgentPermissionRequest>(json, "completedRequests");
    if (const Json* goal = AgentStateDecoding::member(json, "agentGoalStatus"))
        state.agentGoalStatus =
            AgentStateDecoding::nested("agentGoalStatus", [&] { return AgentStateValue::decode(*goal); });
    return state;
}

AgentState AgentState::decodeText(std::string_view text) {
    auto json = platform::json::tryParse(text);
    if (!json)
        throw AgentStateDecodeError(AgentStateDecodeError::Code::dataCorrupted, "",
                                    "agent state is not valid JSON");
    return decode(*json);
}

Json AgentState::encode() const {
    Json out = Json::object();
    if (codexContinuation)
        out["codexContinuation"] = codexContinuation->encode();
    AgentStateDecoding::put(out, "controlledByUser", controlledByUser);
    if (usageLimits)
        out["usageLimits"] = usageLimits->encode();
    if (activeSubAgents)
        out["activeSubAgents"] = activeSubAgents->encode();
    if (currentTool)
        out["currentTool"] = currentTool->encode();
    if (limitHint)
        out["limitHint"] = limitHint->encode();
    if (subagentRuns) {
        Json list = Json::array();
        for (const auto& run : *subagentRuns)
            list.push_back(run.encode());
        out["subagentRuns"] = std::move(list);
    }
    putMap(out, "communications", communications);
    putMap(out, "completedCommunications", completedCommunications);
    putMap(out, "requests", requests);
    putMap(out, "completedRequests", completedRequests);
    if (agentGoalStatus)
        out["agentGoalStatus"] = agentGoalStatus->encode();
    return out;
}

} // namespace zentrova::kit
