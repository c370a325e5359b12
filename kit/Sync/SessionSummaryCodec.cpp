#include "kit/Sync/SessionSummaryCodec.hpp"

#include "platform/Json.hpp"

#include <cmath>

namespace zentrova::kit {

using platform::Json;
using platform::JsonError;

namespace {

const Json* member(const Json& json, const char* name) {
    auto found = json.find(name);
    return found == json.end() || found->is_null() ? nullptr : &*found;
}

[[noreturn]] void wrongType(const char* name) {
    throw JsonError(JsonError::Code::wrongType, name, "unexpected kind");
}

void readText(const Json& json, const char* name, std::optional<std::string>& field) {
    if (const auto* value = member(json, name)) {
        if (!value->is_string())
            wrongType(name);
        field = value->get<std::string>();
    }
}

void readInteger(const Json& json, const char* name, std::int64_t& field) {
    if (const auto* value = member(json, name)) {
        if (value->is_number_integer()) {
            field = value->get<std::int64_t>();
            return;
        }
        if (value->is_number_float()) {
            const double number = value->get<double>();
            if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9.2e18) {
                field = static_cast<std::int64_t>(number);
                return;
            }
        }
        wrongType(name);
    }
}

void readBool(const Json& json, const char* name, bool& field) {
    if (const auto* value = member(json, name)) {
        if (!value->is_boolean())
            wrongType(name);
        field = value->get<bool>();
    }
}

void readOptionalBool(const Json& json, const char* name, std::optional<bool>& field) {
    bool value = false;
    if (member(json, name)) {
        readBool(json, name, value);
        field = value;
    }
}

} // namespace

SessionSummary SessionSummaryCodec::decode(const Json& json) {
    if (!json.is_object())
        throw JsonError(JsonError::Code::wrongType, "", "a session is an object");
    SessionSummary s;
    std::optional<std::string> id;
    readText(json, "id", id);
    if (!id)
        throw JsonError(JsonError::Code::missingKey, "id", "required");
    s.id = *id;
    std::optional<std::string> title;
    readText(json, "title", title);
    s.title = title.value_or("");
    readText(json, "path", s.path);
    readText(json, "machineId", s.machineId);
    std::optional<std::string> agent;
    readText(json, "agent", agent);
    s.agent = agent ? syncAgent(*agent).value_or(SyncAgent::unknown) : SyncAgent::unknown;
    readText(json, "agentFlavor", s.agentFlavor);
    readText(json, "summaryText", s.summaryText);
    readText(json, "customTitle", s.customTitle);
    readText(json, "firstUserText", s.firstUserText);
    readText(json, "lastAgentText", s.lastAgentText);
    readText(json, "host", s.host);
    readText(json, "nativeTitle", s.nativeTitle);
    readText(json, "parentSessionId", s.parentSessionId);
    readText(json, "continuesSessionId", s.continuesSessionId);
    readText(json, "nativeSessionKey", s.nativeSessionKey);
    readInteger(json, "updatedAt", s.updatedAt);
    readInteger(json, "createdAt", s.createdAt);
    readInteger(json, "activeAt", s.activeAt);
    readInteger(json, "messageSeq", s.messageSeq);
    readInteger(json, "pendingApprovalCount", s.pendingApprovalCount);
    readInteger(json, "pendingQuestionCount", s.pendingQuestionCount);
    if (member(json, "lastMessageAt")) {
        std::int64_t at = 0;
        readInteger(json, "lastMessageAt", at);
        s.lastMessageAt = at;
    }
    readBool(json, "active", s.active);
    readBool(json, "isThinking", s.isThinking);
    readBool(json, "adopted", s.adopted);
    readBool(json, "adoptedReadOnly", s.adoptedReadOnly);
    readOptionalBool(json, "goneOnServer", s.goneOnServer);
    readOptionalBool(json, "encryptionUnavailable", s.encryptionUnavailable);
    if (const auto* keys = member(json, "extraNativeKeys")) {
        if (!keys->is_array())
            wrongType("extraNativeKeys");
        for (const auto& key : *keys) {
            if (!key.is_string())
                wrongType("extraNativeKeys");
            s.extraNativeKeys.push_back(key.get<std::string>());
        }
    }
    return s;
}

} // namespace zentrova::kit
