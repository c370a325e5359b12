/*
 * Maps a message to and from a JSON object field by field, under the same key names in both
 * directions. A field added to one side has to be added to the other, or it is lost on a round
 * trip.
 */
#include "kit/Messages/RawChatMessage.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

RawChatMessage RawChatMessage::decode(const platform::Json& json) {
    namespace pj = platform::json;
    pj::requireObject(json, "message");
    RawChatMessage message;
    message.id = pj::requiredString(json, "id");
    message.seq = pj::requiredInt(json, "seq");
    message.localId = pj::optionalString(json, "localId");
    message.createdAt = pj::requiredInt(json, "createdAt");
    message.role = pj::requiredString(json, "role");
    // A key that is present goes to the value decoder whatever it holds; a missing key leaves the
    // content unset.
    if (auto it = json.find("content"); it != json.end())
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
