#pragma once
// Token and cost totals of one period of an agent section (its `today` and `week`). Every field is
// optional: an absent count means the source did not say, never zero.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct UsageTotalsV2 {
    /// First local day of the period, "yyyy-MM-dd".
    std::optional<std::string> start{};
    std::optional<std::int64_t> inputTokens{};
    std::optional<std::int64_t> outputTokens{};
    std::optional<std::int64_t> cacheReadTokens{};
    std::optional<std::int64_t> cacheWriteTokens{};
    std::optional<std::int64_t> reasoningTokens{};
    /// All tokens as the source counts them, cache reads included.
    std::optional<std::int64_t> totalTokens{};
    std::optional<std::int64_t> requestCount{};
    std::optional<double> costUSD{};
    /// True when `costUSD` covers only the part of the usage that could be priced.
    std::optional<bool> costPartial{};

    /// The tokens that were not cache reads: input + output + cache writes when all three are known,
    /// not negative and their sum fits (a zero sum only when no non-zero total says otherwise), else
    /// total minus cache reads, else nothing.
    std::optional<std::int64_t> freshTokens() const;

    /// Never fails for an object; a field of the wrong kind (a fraction or an out-of-range number
    /// where an integer belongs) reads as absent. Throws JsonError for a value that is not an object.
    static UsageTotalsV2 decode(const platform::Json& json);
    /// Present fields only. Throws JsonError for a number that is not finite.
    platform::Json encode() const;

    friend bool operator==(const UsageTotalsV2&, const UsageTotalsV2&) = default;
};

} // namespace zentrova::kit
