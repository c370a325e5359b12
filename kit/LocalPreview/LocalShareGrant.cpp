/*
 * Decodes the reply to a share request by handing its two members to their own decoders; a failure
 * in either fails the whole grant.
 */
#include "kit/LocalPreview/LocalShareGrant.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

LocalShareGrant LocalShareGrant::decode(const platform::Json& json) {
    platform::json::requireObject(json, "share grant");
    return {LocalShare::decode(platform::json::requiredMember(json, "share")),
            LocalShareSnapshot::decode(platform::json::requiredMember(json, "state"))};
}

} // namespace zentrova::kit
