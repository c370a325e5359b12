/*
 * Reads the held version from one error object, throwing before the target changes.
 */
#include "kit/Wire/KeyValueMutationError.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

void from_json(const platform::Json& j, KeyValueMutationError& v) {
    platform::json::requireObject(j, "key-value error");
    v.version = platform::json::requiredInt(j, "version");
}

} // namespace zentrova::kit
