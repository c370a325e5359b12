#include "kit/Models/SessionMessage.hpp"

#include "kit/Models/RecordFields.hpp"

namespace zentrova::kit {

namespace json = platform::json;
using namespace records;

void to_json(Json& j, const SessionMessage& v) {
    j = Json{{"id", v.id},
             {"seq", v.seq},
             {"content", v.content},
             {"createdAt", v.createdAt},
             {"updatedAt", v.updatedAt}};
    putOptional(j, "localId", v.localId);
}

void from_json(const Json& j, SessionMessage& v) {
    json::requireObject(j, "message");
    v = SessionMessage{.id = json::requiredString(j, "id"),
                       .seq = records::requiredInt(j, "seq"),
                       .localId = json::optionalString(j, "localId"),
                       .content = requiredRecord<EncryptedEnvelope>(j, "content"),
                       .createdAt = records::requiredInt(j, "createdAt"),
                       .updatedAt = records::requiredInt(j, "updatedAt")};
}

} // namespace zentrova::kit
