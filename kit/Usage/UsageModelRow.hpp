#pragma once
// One model's row of the usage window, per agent.

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct UsageModelRow {
    std::string model{};
    std::string agent{};
    std::string agentName{};
    std::int64_t tokens = 0;
    std::optional<double> costUSD{};
    /// Some usage of the model had no token count.
    bool isLowerBound = false;

    /// agent + "/" + model.
    std::string id() const { return agent + "/" + model; }
    /// The token text, after "≥" for a lower bound.
    std::string tokensText() const;
    /// The dollar text; never marked (the lower bound concerns tokens).
    std::string costText() const;

    friend bool operator==(const UsageModelRow&, const UsageModelRow&) = default;
};

} // namespace zentrova::kit
