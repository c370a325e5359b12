#pragma once
// What a usage budget measures (usage_budget.kind): a quota window's used percent or a day's cost.

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class UsageBudgetKind { quotaPercent, dailyCost };

template <>
struct KXDBStringEnumTraits<UsageBudgetKind> {
    static constexpr std::string_view typeName = "UsageBudgetKind";
    static constexpr auto table =
        platform::makeWireTable<UsageBudgetKind>(std::pair{UsageBudgetKind::quotaPercent, "quota_percent"},
                                                 std::pair{UsageBudgetKind::dailyCost, "daily_cost"});
};

} // namespace zentrova::db
