#pragma once
// One agent's line of the usage window's spend list: its cost or, without one, its tokens in the
// chosen period.

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct UsageSpendAgentRow {
    std::string agent{};
    std::string name{};
    std::optional<double> costUSD{};
    bool costIsLowerBound = false;
    std::optional<std::int64_t> tokens{};
    bool tokensIsLowerBound = false;
    bool isStale = false;

    const std::string& id() const { return agent; }
    /// The dollar text of a cost above 0, else the token text, else "—"; "≥" for a lower bound.
    std::string valueText() const;
    /// True when `a` comes first: larger cost, then more tokens (present before absent), then agent id.
    static bool spendOrder(const UsageSpendAgentRow& a, const UsageSpendAgentRow& b);
    /// The bar's share of the largest cost, else of the largest token count; at most 1.
    std::optional<double> barFraction(const std::optional<double>& costMax,
                                      const std::optional<double>& tokenMax) const;

    friend bool operator==(const UsageSpendAgentRow&, const UsageSpendAgentRow&) = default;
};

} // namespace zentrova::kit
