/*
 * Names the quota and cost budgets by fixed strings and builds per-agent cost ids by appending the
 * agent unchanged to a prefix, so "abc" gives "usage-budget.cost.agent.abc" and an empty agent the
 * bare prefix.
 */
#pragma once
// The ids of the usage budgets this computer writes.

#include <string>
#include <string_view>

namespace zentrova::store {

struct UsageBudgetID {
    static constexpr std::string_view quota80 = "usage-budget.quota.80";
    static constexpr std::string_view quota90 = "usage-budget.quota.90";
    static constexpr std::string_view costTotal = "usage-budget.cost.total";
    static constexpr std::string_view costAgentPrefix = "usage-budget.cost.agent.";
    static std::string costAgent(std::string_view agent) {
        return std::string(costAgentPrefix) + std::string(agent);
    }
};

} // namespace zentrova::store
