/*
 * Maps credits to and from JSON under the same member names, so a name changed in one direction
 * must change in the other.
 */
#include "kit/Usage/UsageCredits.hpp"

#include "kit/Usage/UsageJsonFields.hpp"

namespace zentrova::kit {

using namespace usagejson;

UsageCredits UsageCredits::decode(const Json& j) {
    json::requireObject(j, "credits");
    // The values fill the struct by position, so their order must match its fields.
    return {json::tolerantBool(j, "hasCredits"), json::tolerantBool(j, "unlimited"),
            json::tolerantDouble(j, "balance"), json::tolerantString(j, "currency"),
            tolerantDate(j, "resetsAt")};
}

Json UsageCredits::encode() const {
    Json j = Json::object();
    put(j, "hasCredits", hasCredits);
    put(j, "unlimited", unlimited);
    putNumber(j, "balance", balance);
    put(j, "currency", currency);
    putDate(j, "resetsAt", resetsAt);
    return j;
}

} // namespace zentrova::kit
