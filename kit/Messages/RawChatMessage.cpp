#include "kit/Messages/RawChatMessage.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

RawChatMessage RawChatMessage::decode(const platform::Json& json) {
    namespace json = platform::json;
    json::requireObject(json, "message");
    RawChatMessage message;
    message.id = json::requiredString(json, "id");
    message.seq = json::requiredInt(json, "seq");
    message.localId = json::optionalString(json, "localId");
    message.createdAt = json::requiredInt(json, "createdAt");
    message.role = json::requiredString(json, "role");
    // A null body reads as no body, like a missing one.
    if (auto it = json.find("content"); it != json.end() && !it->is_null())
        message.content = MessageJSONValue::decode(*it);
    return message;
}

platform::Json RawChatMessage::encode() const {
    platform::Json out = platform::Json::object();
    out["id"] = id;
    out["seq"] = seq;
    if (localId)
        out["localId"] = *localId;
    out["createdAt"] = createdAt;
    out["role"] = role;
    if (content)
        out["content"] = content->encode();
    return out;
}

} // namespace zentrova::kit
