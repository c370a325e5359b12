/*
 * Converts the record to and from JSON: an unreadable member becomes absent, while writing throws
 * on a non-finite amount.
 */
#include "kit/Usage/UsageExtraUsage.hpp"

#include "kit/Usage/UsageJsonFields.hpp"

namespace zentrova::kit {

using namespace usagejson;

UsageExtraUsage UsageExtraUsage::decode(const Json& j) {
    json::requireObject(j, "extra usage");
    // Positional, in the order the members are declared; swapping the two amounts would still
    // compile.
    return {json::tolerantDouble(j, "usedUSD"), json::tolerantDouble(j, "limitUSD"),
            json::tolerantString(j, "period"), tolerantDate(j, "resetsAt")};
}

Json UsageExtraUsage::encode() const {
    Json j = Json::object();
    putNumber(j, "usedUSD", usedUSD);
    putNumber(j, "limitUSD", limitUSD);
    put(j, "period", period);
    putDate(j, "resetsAt", resetsAt);
    return j;
}

} // namespace zentrova::kit
