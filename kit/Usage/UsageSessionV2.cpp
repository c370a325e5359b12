/*
 * Converts one session record to and from JSON under the same member names in both directions,
 * with the ref as the one member that reading requires.
 */
#include "kit/Usage/UsageSessionV2.hpp"

#include "kit/Usage/UsageJsonFields.hpp"

namespace zentrova::kit {

using namespace usagejson;

UsageSessionV2 UsageSessionV2::decode(const Json& j) {
    json::requireObject(j, "session");
    auto ref = json::tolerantString(j, "ref");
    if (!ref)
        missing("ref", "session without ref");
    // Filled by position in declaration order. projectRef and projectName share a type, as do the
    // two counts, so swapping either pair would compile and put values in the wrong field.
    return {std::move(*ref),
            json::tolerantString(j, "projectRef"),
            json::tolerantString(j, "projectName"),
            tolerantDate(j, "lastActivityAt"),
            json::tolerantInt(j, "totalTokens"),
            json::tolerantInt(j, "requestCount"),
            json::tolerantBool(j, "managedByPelto")};
}

Json UsageSessionV2::encode() const {
    Json j = {{"ref", ref}};
    put(j, "projectRef", projectRef);
    put(j, "projectName", projectName);
    putDate(j, "lastActivityAt", lastActivityAt);
    put(j, "totalTokens", totalTokens);
    put(j, "requestCount", requestCount);
    put(j, "managedByPelto", managedByPelto);
    return j;
}

} // namespace zentrova::kit
