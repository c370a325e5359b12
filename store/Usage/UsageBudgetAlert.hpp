#pragma once
// An alert the budget service has just recorded: its budget, period key, level and the alert itself.

#include "kit/Usage/UsageAlert.hpp"

#include <cstdint>
#include <string>

namespace zentrova::store {

struct UsageBudgetAlert {
    std::string budgetID{};
    /// The alert's dedupe key.
    std::string periodKey{};
    /// 80, 90 or 100.
    std::int64_t level = 0;
    kit::UsageAlert alert{};
    friend bool operator==(const UsageBudgetAlert&, const UsageBudgetAlert&) = default;
};

} // namespace zentrova::store
