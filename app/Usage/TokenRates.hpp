#pragma once
// US dollars per 1,000,000 tokens of each kind; an absent rate is unknown, never free.

#include <optional>

namespace zentrova::app {

struct TokenRates {
    std::optional<double> input;
    std::optional<double> output;
    std::optional<double> cacheRead;
    std::optional<double> cacheWrite;
    friend bool operator==(const TokenRates&, const TokenRates&) = default;
};

} // namespace zentrova::app
