/*
 * Reads and writes an activity block as JSON, with the two times as its required part. Decoding
 * gives up on the block without them, while the remaining values are read as optionals and may be
 * absent.
 */
#include "kit/Usage/UsageActivityV2.hpp"

#include "kit/Usage/UsageJsonFields.hpp"

namespace zentrova::kit {

using namespace usagejson;

UsageActivityV2 UsageActivityV2::decode(const Json& j) {
    json::requireObject(j, "activity");
    auto startAt = tolerantDate(j, "startAt");
    if (!startAt)
        missing("startAt", "activity without times");
    auto endAt = tolerantDate(j, "endAt");
    if (!endAt)
        missing("startAt", "activity without times");
    // The values are matched to the struct's fields by position, so a new or moved field must
    // change here too. The literal true fills isLocalEstimate: a block encoded with false comes
    // back as true.
    return {*startAt,
            *endAt,
            tolerantDate(j, "lastActivityAt"),
            json::tolerantInt(j, "totalTokens"),
            json::tolerantInt(j, "requestCount"),
            json::tolerantInt(j, "remainingMinutes"),
            json::tolerantDouble(j, "tokensPerMinute"),
            true,
            json::tolerantDouble(j, "estimatedCostUSD")};
}

Json UsageActivityV2::encode() const {
    Json j = {{"startAt", dateText(startAt)}, {"endAt", dateText(endAt)}};
    putDate(j, "lastActivityAt", lastActivityAt);
    put(j, "totalTokens", totalTokens);
    put(j, "requestCount", requestCount);
    put(j, "remainingMinutes", remainingMinutes);
    putNumber(j, "tokensPerMinute", tokensPerMinute);
    j["isLocalEstimate"] = isLocalEstimate;
    putNumber(j, "estimatedCostUSD", estimatedCostUSD);
    return j;
}

} // namespace zentrova::kit
