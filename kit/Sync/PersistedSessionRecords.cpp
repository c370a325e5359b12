#include "kit/Sync/PersistedSessionRecords.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

using platform::Json;
using platform::JsonError;
namespace json = platform::json;

PersistedSessionRecords PersistedSessionRecords::decode(const Json& object) {
    json::requireObject(object, "session records");
    PersistedSessionRecords out;
    const Json& records = json::requiredMember(object, "records");
    if (!records.is_array())
        throw JsonError(JsonError::Code::wrongType, "records", "expected an array");
    for (const auto& record : records) {
        Session session;
        from_json(record, session);
        out.records.push_back(std::move(session));
    }
    out.cursor = json::optionalInt(object, "cursor");
    out.complete = json::requiredBool(object, "complete");
    out.nextPageCursor = json::optionalString(object, "nextPageCursor");
    return out;
}

Json PersistedSessionRecords::encode() const {
    Json out = Json::object();
    Json list = Json::array();
    for (const auto& record : records)
        list.push_back(Json(record));
    out["records"] = std::move(list);
    if (cursor)
        out["cursor"] = *cursor;
    out["complete"] = complete;
    if (nextPageCursor)
        out["nextPageCursor"] = *nextPageCursor;
    return out;
}

} // namespace zentrova::kit
