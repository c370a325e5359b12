#pragma once
// What a usage budget watches (usage_budget.scope); the watched id is in scope_id.

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class UsageBudgetScope { account, machine, agent };

template <>
struct KXDBStringEnumTraits<UsageBudgetScope> {
    static constexpr std::string_view typeName = "UsageBudgetScope";
    static constexpr auto table = platform::makeWireTable<UsageBudgetScope>(
        std::pair{UsageBudgetScope::account, "account"}, std::pair{UsageBudgetScope::machine, "machine"},
        std::pair{UsageBudgetScope::agent, "agent"});
};

} // namespace zentrova::db
