/*
 * Maps the two strings of an encrypted message to and from JSON, building the whole value before
 * assigning it, so a failed read leaves the target unchanged.
 */
#include "kit/Models/EncryptedEnvelope.hpp"

#include "kit/Models/RecordFields.hpp"

namespace zentrova::kit {

namespace json = platform::json;
using namespace records;

void to_json(Json& j, const EncryptedEnvelope& v) {
    j = Json{{"t", v.t}, {"c", v.c}};
}

void from_json(const Json& j, EncryptedEnvelope& v) {
    json::requireObject(j, "content");
    v = EncryptedEnvelope{.t = json::requiredString(j, "t"), .c = json::requiredString(j, "c")};
}

} // namespace zentrova::kit
