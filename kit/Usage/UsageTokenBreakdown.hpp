#pragma once
// The token breakdown of the agent selected in the usage window, from its current-day totals.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zentrova::kit {

struct UsageTokenBreakdown {
    std::string agent{};
    std::string name{};
    std::optional<std::int64_t> inputTokens{};
    std::optional<std::int64_t> outputTokens{};
    std::optional<std::int64_t> cacheReadTokens{};
    std::optional<std::int64_t> cacheWriteTokens{};
    std::optional<std::int64_t> reasoningTokens{};
    std::optional<std::int64_t> requestCount{};
    std::optional<std::int64_t> totalTokens{};
    std::optional<std::int64_t> freshTokens{};

    /// Six labelled values: input, output, cache read, cache write, reasoning, requests.
    std::vector<std::pair<std::string, std::optional<std::int64_t>>> rows() const;

    friend bool operator==(const UsageTokenBreakdown&, const UsageTokenBreakdown&) = default;
};

} // namespace zentrova::kit
