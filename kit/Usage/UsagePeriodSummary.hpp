#pragma once
// The headline numbers of one period of the usage window (today or the week).

#include "kit/Usage/UsageNumberSum.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct UsagePeriodSummary {
    std::optional<UsageNumberSum> tokens{};
    std::optional<double> costUSD{};
    /// Some usage of the period has no price, so the cost covers only part of it.
    bool costIsPartial = false;
    std::optional<std::string> priceAsOf{};
    std::optional<std::int64_t> requestCount{};
    std::optional<std::int64_t> sessionCount{};

    std::string tokensText() const;
    /// "暂无官方价格" without a cost, "≥" and the dollars for a partial cost, else "约 %@".
    std::string costText() const;
    std::string requestText() const;
    std::string sessionText() const;

    friend bool operator==(const UsagePeriodSummary&, const UsagePeriodSummary&) = default;
};

} // namespace zentrova::kit
