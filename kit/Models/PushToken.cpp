#include "kit/Models/PushToken.hpp"

#include "kit/Models/RecordFields.hpp"

namespace zentrova::kit {

namespace json = platform::json;
using namespace records;

void to_json(Json& j, const PushToken& v) {
    j = Json{{"id", v.id}, {"token", v.token}, {"createdAt", v.createdAt}, {"updatedAt", v.updatedAt}};
}

void from_json(const Json& j, PushToken& v) {
    json::requireObject(j, "push token");
    v = PushToken{.id = json::requiredString(j, "id"),
                  .token = json::requiredString(j, "token"),
                  .createdAt = records::requiredInt(j, "createdAt"),
                  .updatedAt = records::requiredInt(j, "updatedAt")};
}

} // namespace zentrova::kit
