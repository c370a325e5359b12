#pragma once
// The price of one model (or of several names of it): rates at any time, or peak and off-peak rates
// chosen by the hour; with the rates at any time, optionally the higher rates of long contexts.

#include "app/Usage/TokenRates.hpp"
#include "app/Usage/UsagePeakRule.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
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
    /// With `standard`: the rates of the tokens of one kind that one message holds past the first
    /// `longContextTokens`; a kind without such a rate is priced at its standard rate throughout.
    /// Sums over several messages cannot tell these tokens apart and take the standard rates.
    std::optional<TokenRates> above200k;

    static constexpr std::int64_t longContextTokens = 200'000;

    /// Strict: a member of the wrong kind throws JsonError.
    static UsageModelPrice decode(const platform::Json& json);
    /// Present members only.
    platform::Json encode() const;
    friend bool operator==(const UsageModelPrice&, const UsageModelPrice&) = default;
};

} // namespace zentrova::app
