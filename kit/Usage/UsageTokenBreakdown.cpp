/*
 * Pairs six of the stored counts with their labels in a fixed order; an absent count keeps its row
 * with an empty value, so there are six rows every time.
 */
#include "kit/Usage/UsageTokenBreakdown.hpp"

#include "kit/Usage/UsageLanguage.hpp"

namespace zentrova::kit {

std::vector<std::pair<std::string, std::optional<std::int64_t>>> UsageTokenBreakdown::rows() const {
    return {
        {UsageLanguage::text("输入"), inputTokens},       {UsageLanguage::text("输出"), outputTokens},
        {UsageLanguage::text("缓存读"), cacheReadTokens}, {UsageLanguage::text("缓存写"), cacheWriteTokens},
        {UsageLanguage::text("推理"), reasoningTokens},   {UsageLanguage::text("请求"), requestCount}};
}

} // namespace zentrova::kit
