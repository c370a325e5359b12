/*
 * Builds a complete entry from the required members before assigning it, so a throw leaves the
 * target untouched.
 */
#include "kit/Wire/KeyValueResponse.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;

void from_json(const platform::Json& j, KeyValueResponse& v) {
    json::requireObject(j, "key-value entry");
    v = KeyValueResponse{json::requiredString(j, "key"), json::requiredString(j, "value"),
                         json::requiredInt(j, "version")};
}

} // namespace zentrova::kit
