/*
 * Reads and writes the three optional session modes as a flat JSON object.
 */
#include "kit/Agents/SessionAgentModes.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

platform::Json SessionAgentModes::encode() const {
    // Starts as an explicit object so that a value without modes encodes as {} and not as null.
    platform::Json out = platform::Json::object();
    if (permissionMode)
        out["permissionMode"] = *permissionMode;
    if (modelMode)
        out["modelMode"] = *modelMode;
    if (effortLevel)
        out["effortLevel"] = *effortLevel;
    return out;
}

SessionAgentModes SessionAgentModes::decode(const platform::Json& object) {
    platform::json::requireObject(object, "session modes");
    // Positional: the order must match the field declarations, and a swap would compile because
    // the types are equal.
    return {platform::json::optionalString(object, "permissionMode"),
            platform::json::optionalString(object, "modelMode"),
            platform::json::optionalString(object, "effortLevel")};
}

} // namespace zentrova::kit
