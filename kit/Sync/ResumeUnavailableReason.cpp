#include "kit/Sync/ResumeUnavailableReason.hpp"

#include "platform/Json.hpp"

#include <optional>
#include <string>

namespace zentrova::kit {

using platform::Json;
using platform::JsonError;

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
    if (count != 1)
        throw JsonError(JsonError::Code::wrongType, "", "Invalid number of keys found, expected one.");
    if (!payload->is_object())
        throw JsonError(JsonError::Code::wrongType, std::string(resumeUnavailableReasonNames.name(*found)),
                        "expected an object");
    return *found;
}

} // namespace zentrova::kit
