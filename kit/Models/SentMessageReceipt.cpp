#include "kit/Models/SentMessageReceipt.hpp"

#include "kit/Models/RecordFields.hpp"

namespace zentrova::kit {

namespace json = platform::json;
using namespace records;

void to_json(Json& j, const SentMessageReceipt& v) {
    j = Json{{"id", v.id}, {"seq", v.seq}, {"createdAt", v.createdAt}, {"updatedAt", v.updatedAt}};
    putOptional(j, "localId", v.localId);
}

void from_json(const Json& j, SentMessageReceipt& v) {
    json::requireObject(j, "receipt");
    v = SentMessageReceipt{.id = json::requiredString(j, "id"),
                           .seq = records::requiredInt(j, "seq"),
                           .localId = json::optionalString(j, "localId"),
                           .createdAt = records::requiredInt(j, "createdAt"),
                           .updatedAt = records::requiredInt(j, "updatedAt")};
}

} // namespace zentrova::kit
