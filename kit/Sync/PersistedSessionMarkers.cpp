#include "kit/Sync/PersistedSessionMarkers.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;

PersistedSessionMarkers PersistedSessionMarkers::decode(const platform::Json& object) {
    json::requireObject(object, "session markers");
    return {json::requiredStrings(object, "phoneAuthored"), json::requiredStrings(object, "goneOnServer")};
}

platform::Json PersistedSessionMarkers::encode() const {
    return platform::Json{{"phoneAuthored", phoneAuthored}, {"goneOnServer", goneOnServer}};
}

} // namespace zentrova::kit
