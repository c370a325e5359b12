/*
 * Reads and writes one point of a usage series as JSON, the start being the one member that
 * reading insists on.
 */
#include "kit/Usage/UsageSeriesPoint.hpp"

#include "kit/Usage/UsageJsonFields.hpp"

namespace zentrova::kit {

using namespace usagejson;

UsageSeriesPoint UsageSeriesPoint::decode(const Json& j) {
    json::requireObject(j, "series point");
    auto start = json::tolerantString(j, "start");
    if (!start)
        missing("start", "series point without start");
    // The values fill the struct by position and must follow its declaration order; the three
    // counts share a type, so a swap would still compile.
    return {json::tolerantString(j, "bucket").value_or("day"), std::move(*start),
            json::tolerantInt(j, "totalTokens"), json::tolerantInt(j, "freshTokens"),
            json::tolerantInt(j, "requestCount")};
}

Json UsageSeriesPoint::encode() const {
    Json j = {{"bucket", bucket}, {"start", start}};
    put(j, "totalTokens", totalTokens);
    put(j, "freshTokens", freshTokens);
    put(j, "requestCount", requestCount);
    return j;
}

} // namespace zentrova::kit
