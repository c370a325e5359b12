/*
 * Converts a listener to and from its JSON object. Both directions use the same keys, so a name
 * changed in one must change in the other; decoding stops at the first required key that fails.
 */
#include "kit/LocalPreview/LocalListener.hpp"

#include "kit/LocalPreview/LocalTunnelJSON.hpp"
#include "platform/Json.hpp"

namespace zentrova::kit {

LocalListener LocalListener::decode(const platform::Json& json) {
    platform::json::requireObject(json, "listener");
    LocalListener listener;
    listener.pid = local_tunnel_json::requiredWhole(json, "pid");
    listener.command = platform::json::requiredString(json, "command");
    listener.port = local_tunnel_json::requiredWhole(json, "port");
    listener.address = platform::json::requiredString(json, "address");
    listener.exposedToLan = platform::json::requiredBool(json, "exposedToLan");
    // The one key that may be absent; the others make decoding throw.
    listener.scope = platform::json::optionalString(json, "scope");
    return listener;
}

platform::Json LocalListener::encode() const {
    platform::Json json = {{"pid", pid},
                           {"command", command},
                           {"port", port},
                           {"address", address},
                           {"exposedToLan", exposedToLan}};
    // Left out rather than written as null when there is no scope.
    if (scope)
        json["scope"] = *scope;
    return json;
}

} // namespace zentrova::kit
