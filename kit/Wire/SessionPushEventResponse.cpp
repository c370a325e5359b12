/*
 * Reads the relay's answer to a push event: anything but an object is refused first, then the four
 * members are filled in declaration order.
 */
#include "kit/Wire/SessionPushEventResponse.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;

void from_json(const platform::Json& j, SessionPushEventResponse& v) {
    json::requireObject(j, "push event answer");
    v = SessionPushEventResponse{json::optionalString(j, "result"), json::optionalInt(j, "tokens"),
                                 json::optionalInt(j, "delivered"), json::optionalString(j, "reason")};
}

} // namespace zentrova::kit
