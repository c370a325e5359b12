/*
 * Turns a resume reason into interface text, and to and from its stored JSON form. Encoding and
 * decoding share one name table, so the {"machineOffline": {}} that `encode` writes is read back
 * by `decode` as the same case.
 */
#include "kit/Sync/ResumeUnavailableReason.hpp"

#include "kit/Localization/KitResources.hpp"
#include "platform/Json.hpp"

#include <optional>
#include <string>

namespace zentrova::kit {

using platform::Json;
using platform::JsonError;

std::string modelText(ResumeUnavailableReason reason) {
    switch (reason) {
    case ResumeUnavailableReason::missingMachineID:
        return KitResources::tr("缺少所属电脑，没法从手机继续");
    case ResumeUnavailableReason::missingBackendID:
        return KitResources::tr("缺少会话 ID，没法从手机继续");
    case ResumeUnavailableReason::machineOffline:
        return KitResources::tr("电脑离线");
    case ResumeUnavailableReason::machineUnsupported:
        return KitResources::tr("此电脑的 Zentrova 不支持恢复，请更新");
    case ResumeUnavailableReason::agentNotResumable:
        return KitResources::tr("这个智能体不支持恢复会话");
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // about a new case that has no text.
    return {};
}

Json ResumeUnavailableReasonCodec::encode(ResumeUnavailableReason reason) {
    Json out = Json::object();
    out[std::string(resumeUnavailableReasonNames.name(reason))] = Json::object();
    return out;
}

ResumeUnavailableReason ResumeUnavailableReasonCodec::decode(const Json& json) {
    if (!json.is_object())
        throw JsonError(JsonError::Code::wrongType, "", "a resume reason is an object");
    std::optional<ResumeUnavailableReason> found;
    const Json* payload = nullptr;
    int count = 0;
    for (const auto& [key, value] : json.items()) {
        if (auto reason = resumeUnavailableReasonNames.parse(key)) {
            ++count;
            found = reason;
            payload = &value;
        }
    }
    // Unknown keys were not counted, so {"machineOffline": {}, "x": 1} passes with 1, while {}
    // gives 0. Past this check `found` and `payload` are both set.
    if (count != 1)
        throw JsonError(JsonError::Code::wrongType, "", "Invalid number of keys found, expected one.");
    if (!payload->is_object())
        throw JsonError(JsonError::Code::wrongType, std::string(resumeUnavailableReasonNames.name(*found)),
                        "expected an object");
    return *found;
}

} // namespace zentrova::kit
