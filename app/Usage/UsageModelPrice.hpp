#pragma once
// The price of one model (or of several names of it): rates at any time, or peak and off-peak rates
// chosen by the hour.

#include "app/Usage/TokenRates.hpp"
#include "app/Usage/UsagePeakRule.hpp"
#include "platform/JsonFwd.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

struct UsageModelPrice {
    /// Model names, compared lower-cased with a name's lookup key.
    std::vector<std::string> match;
    std::optional<std::string> vendor;
    std::optional<std::string> source;
    std::optional<std::string> checkedOn;
    std::optional<UsagePeakRule> peakRule;
    std::optional<TokenRates> offPeak;
    std::optional<TokenRates> peak;
    /// Wins over the peak pair when present.
    std::optional<TokenRates> standard;

    /// Strict: a member of the wrong kind throws JsonError.
    static UsageModelPrice decode(const platform::Json& json);
    /// Present members only.
    platform::Json encode() const;
    friend bool operator==(const UsageModelPrice&, const UsageModelPrice&) = default;
};

} // namespace zentrova::app
