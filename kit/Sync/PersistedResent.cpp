#include "kit/Sync/PersistedResent.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;

PersistedResent PersistedResent::decode(const platform::Json& object) {
    json::requireObject(object, "resent ids");
    const auto& ids = json::requiredMember(object, "localIds");
    json::requireObject(ids, "localIds");
    PersistedResent out;
    for (const auto& [sessionId, list] : ids.items())
        out.localIds.emplace(sessionId, json::requiredStrings(ids, sessionId));
    return out;
}

platform::Json PersistedResent::encode() const {
    return platform::Json{
        {"localIds", localIds.empty() ? platform::Json::object() : platform::Json(localIds)}};
}

} // namespace zentrova::kit
