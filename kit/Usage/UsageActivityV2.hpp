#pragma once
// An agent's current activity block: a time-boxed block of usage, how far it has run, how fast tokens
// go and what it is estimated to cost.

#include "kit/Usage/UsageDate.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>

namespace zentrova::kit {

struct UsageActivityV2 {
    UsageDate startAt{};
    UsageDate endAt{};
    std::optional<UsageDate> lastActivityAt{};
    std::optional<std::int64_t> totalTokens{};
    std::optional<std::int64_t> requestCount{};
    std::optional<std::int64_t> remainingMinutes{};
    std::optional<double> tokensPerMinute{};
    /// Always written; never read: a decoded block is always a local estimate.
    bool isLocalEstimate = true;
    std::optional<double> estimatedCostUSD{};

    /// Throws JsonError for a value that is not an object and, when "startAt" or "endAt" is missing or
    /// no readable date, missingKey on "startAt" "activity without times".
    static UsageActivityV2 decode(const platform::Json& json);
    platform::Json encode() const;

    friend bool operator==(const UsageActivityV2&, const UsageActivityV2&) = default;
};

} // namespace zentrova::kit
