/*
 * Reads and writes period totals as JSON and derives the fresh token count from them. Reading
 * tolerates odd fields and writing omits absent ones, so an unknown count stays unknown through a
 * round trip instead of becoming zero.
 */
#include "kit/Usage/UsageTotalsV2.hpp"

#include "kit/Usage/UsageJsonFields.hpp"

namespace zentrova::kit {

using namespace usagejson;

std::optional<std::int64_t> UsageTotalsV2::freshTokens() const {
    if (inputTokens && outputTokens && cacheWriteTokens && *inputTokens >= 0 && *outputTokens >= 0 &&
        *cacheWriteTokens >= 0) {
        std::int64_t sum = 0;
        // The builtin reports overflow instead of wrapping; an overflowing sum falls through to
        // the subtraction below.
        const bool overflow = __builtin_add_overflow(*inputTokens, *outputTokens, &sum) ||
                              __builtin_add_overflow(sum, *cacheWriteTokens, &sum);
        if (!overflow) {
            if (sum > 0)
                return sum;
            // A zero sum beside a non-zero total is not believed: with total 500 and cache reads
            // 200 the result is 300, not 0.
            if (!totalTokens || *totalTokens == 0)
                return 0;
        }
    }
    // The comparison keeps the difference from going negative.
    if (totalTokens && cacheReadTokens && *cacheReadTokens >= 0 && *totalTokens >= *cacheReadTokens)
        return *totalTokens - *cacheReadTokens;
    return std::nullopt;
}

UsageTotalsV2 UsageTotalsV2::decode(const Json& j) {
    json::requireObject(j, "totals");
    // Values are matched to fields by position, so this order must follow the declaration order;
    // two swapped counts would still compile.
    return {json::tolerantString(j, "start"),         json::tolerantInt(j, "inputTokens"),
            json::tolerantInt(j, "outputTokens"),     json::tolerantInt(j, "cacheReadTokens"),
            json::tolerantInt(j, "cacheWriteTokens"), json::tolerantInt(j, "reasoningTokens"),
            json::tolerantInt(j, "totalTokens"),      json::tolerantInt(j, "requestCount"),
            json::tolerantDouble(j, "costUSD"),       json::tolerantBool(j, "costPartial")};
}

Json UsageTotalsV2::encode() const {
    Json j = Json::object();
    put(j, "start", start);
    put(j, "inputTokens", inputTokens);
    put(j, "outputTokens", outputTokens);
    put(j, "cacheReadTokens", cacheReadTokens);
    put(j, "cacheWriteTokens", cacheWriteTokens);
    put(j, "reasoningTokens", reasoningTokens);
    put(j, "totalTokens", totalTokens);
    put(j, "requestCount", requestCount);
    putNumber(j, "costUSD", costUSD);
    put(j, "costPartial", costPartial);
    return j;
}

} // namespace zentrova::kit
