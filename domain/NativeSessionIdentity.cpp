/*
 * Converts a NativeSessionIdentity to and from a JSON object; both directions must keep the same
 * three keys, or objects written earlier no longer read back.
 */
#include "domain/NativeSessionIdentity.hpp"

#include "platform/Json.hpp"

namespace zentrova::domain {

namespace json = platform::json;

void to_json(platform::Json& j, const NativeSessionIdentity& v) {
    j = platform::Json{{"machine_id", v.machineID}, {"agent_id", v.agentID}, {"native_id", v.nativeID}};
}

// The fields are filled one after another, so an exception at a later key leaves the earlier ones
// already replaced.
void from_json(const platform::Json& j, NativeSessionIdentity& v) {
    v.machineID = json::requiredString(j, "machine_id");
    v.agentID = json::requiredString(j, "agent_id");
    v.nativeID = json::requiredString(j, "native_id");
}

} // namespace zentrova::domain
