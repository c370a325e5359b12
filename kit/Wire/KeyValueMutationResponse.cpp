/*
 * Reads a batch answer, handing each listed error to the element type's own strict reader.
 */
#include "kit/Wire/KeyValueMutationResponse.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

void from_json(const platform::Json& j, KeyValueMutationResponse& v) {
    platform::json::requireObject(j, "key-value answer");
    v.success = platform::json::requiredBool(j, "success");
    // Clears errors left in a reused target, since a missing or null list assigns nothing.
    v.errors.reset();
    if (auto it = j.find("errors"); it != j.end() && !it->is_null()) {
        if (!it->is_array())
            throw platform::JsonError(platform::JsonError::Code::wrongType, "errors", "not an array");
        v.errors = it->get<std::vector<KeyValueMutationError>>();
    }
}

} // namespace zentrova::kit
