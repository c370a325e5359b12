/*
 * Reads integer fields strictly, with every rule in optionalWhole; requiredWhole only adds that a
 * value must be there.
 */
#include "kit/LocalPreview/LocalTunnelJSON.hpp"

#include "platform/Json.hpp"

#include <string>

namespace zentrova::kit::local_tunnel_json {

std::optional<std::int64_t> optionalWhole(const platform::Json& object, std::string_view key) {
    platform::json::requireObject(object, key);
    auto found = object.find(key);
    // An explicit null counts as absent, so requiredWhole reports it as missingKey, not wrongType.
    if (found == object.end() || found->is_null())
        return std::nullopt;
    if (!found->is_number())
        throw platform::JsonError(platform::JsonError::Code::wrongType, std::string(key), "not a number");
    // A number with a fraction or beyond 64 bits yields nothing here and becomes invalidValue, as
    // it is neither rounded nor cut.
    auto whole = platform::json::wholeNumber(*found);
    if (!whole)
        throw platform::JsonError(platform::JsonError::Code::invalidValue, std::string(key),
                                  "not a whole number within 64 bits");
    return whole;
}

std::int64_t requiredWhole(const platform::Json& object, std::string_view key) {
    auto value = optionalWhole(object, key);
    if (!value)
        throw platform::JsonError(platform::JsonError::Code::missingKey, std::string(key), "missing");
    return *value;
}

} // namespace zentrova::kit::local_tunnel_json
