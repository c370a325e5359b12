#pragma once
// Usage of one model within an agent section.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct UsageModelUsage {
    /// The model's name as the source reports it; may be empty.
    std::string model{};
    std::optional<std::string> provider{};
    std::optional<std::int64_t> totalTokens{};
    std::optional<std::int64_t> requestCount{};
    std::optional<std::int64_t> inputTokens{};
    std::optional<std::int64_t> outputTokens{};
    std::optional<std::int64_t> cacheReadTokens{};
    std::optional<std::int64_t> cacheWriteTokens{};
    std::optional<double> costUSD{};

    /// Throws JsonError for a value that is not an object and, without a text "model", missingKey
    /// "model row without name".
    static UsageModelUsage decode(const platform::Json& json);
    platform::Json encode() const;

    friend bool operator==(const UsageModelUsage&, const UsageModelUsage&) = default;
};

} // namespace zentrova::kit
