#include "zent/ZentAssistantInfo.hpp"

#include "domain/Zent/ZentWire.hpp"

namespace zentrova::zent {

using platform::Json;
namespace w = domain::zentwire;

ZentAssistantInfo ZentAssistantInfo::decode(const Json& j) {
    w::requireObject(j, "assistant");
    ZentAssistantInfo v;
    v.id = w::requiredString(j, "id");
    v.name = w::optionalString(j, "name");
    v.avatar = w::requiredString(j, "avatar");
    v.isDefault = w::requiredBool(j, "isDefault");
    v.order = w::requiredInteger(j, "order");
    v.createdAt = w::requiredInteger(j, "createdAt");
    v.diskBytes = w::optionalInteger(j, "diskBytes");
    v.chatCount = w::optionalInteger(j, "chatCount");
    v.cronCount = w::optionalInteger(j, "cronCount");
    v.autonomyActive = w::requiredBool(j, "autonomyActive");
    v.missing = w::requiredBool(j, "missing");
    return v;
}

Json ZentAssistantInfo::encode() const {
    Json j{{"id", id},          {"avatar", avatar},       {"isDefault", isDefault},
           {"order", order},    {"createdAt", createdAt}, {"autonomyActive", autonomyActive},
           {"missing", missing}};
    w::putOptional(j, "name", name);
    w::putOptional(j, "diskBytes", diskBytes);
    w::putOptional(j, "chatCount", chatCount);
    w::putOptional(j, "cronCount", cronCount);
    return j;
}

ZentAssistantListResult ZentAssistantListResult::decode(const Json& j) {
    w::requireObject(j, "assistant list");
    return {w::requiredList(j, "assistants", &ZentAssistantInfo::decode), w::requiredInteger(j, "max")};
}

Json ZentAssistantListResult::encode() const {
    Json list = Json::array();
    for (const auto& assistant : assistants)
        list.push_back(assistant.encode());
    return Json{{"assistants", std::move(list)}, {"max", max}};
}

ZentAssistantResult ZentAssistantResult::decode(const Json& j) {
    w::requireObject(j, "assistant answer");
    return {w::required(j, "assistant", &ZentAssistantInfo::decode)};
}

Json ZentAssistantResult::encode() const {
    return Json{{"assistant", assistant.encode()}};
}

ZentAssistantDeleteResult ZentAssistantDeleteResult::decode(const Json& j) {
    w::requireObject(j, "deleted assistant");
    return {w::requiredString(j, "id"), w::requiredBool(j, "deleted"), w::requiredBool(j, "purged")};
}

Json ZentAssistantDeleteResult::encode() const {
    return Json{{"id", id}, {"deleted", deleted}, {"purged", purged}};
}

} // namespace zentrova::zent
