/*
 * Converts one model row to and from JSON. Only the name is required; other members are read
 * tolerantly and left out again when absent, which keeps an unknown count distinct from zero.
 */
#include "kit/Usage/UsageModelUsage.hpp"

#include "kit/Usage/UsageJsonFields.hpp"

namespace zentrova::kit {

using namespace usagejson;

UsageModelUsage UsageModelUsage::decode(const Json& j) {
    json::requireObject(j, "model row");
    auto model = json::tolerantString(j, "model");
    // Tests for presence, not content, so an empty name is accepted.
    if (!model)
        missing("model", "model row without name");
    // Follows the declaration order of the members; the six counts share one type, so a swap would
    // go unnoticed by the compiler.
    return {std::move(*model),
            json::tolerantString(j, "provider"),
            json::tolerantInt(j, "totalTokens"),
            json::tolerantInt(j, "requestCount"),
            json::tolerantInt(j, "inputTokens"),
            json::tolerantInt(j, "outputTokens"),
            json::tolerantInt(j, "cacheReadTokens"),
            json::tolerantInt(j, "cacheWriteTokens"),
            json::tolerantDouble(j, "costUSD")};
}

Json UsageModelUsage::encode() const {
    Json j = {{"model", model}};
    put(j, "provider", provider);
    put(j, "totalTokens", totalTokens);
    put(j, "requestCount", requestCount);
    put(j, "inputTokens", inputTokens);
    put(j, "outputTokens", outputTokens);
    put(j, "cacheReadTokens", cacheReadTokens);
    put(j, "cacheWriteTokens", cacheWriteTokens);
    // Goes through putNumber rather than put so that a non-finite cost throws.
    putNumber(j, "costUSD", costUSD);
    return j;
}

} // namespace zentrova::kit
