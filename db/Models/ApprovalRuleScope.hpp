#pragma once
// Where a standing approval applies: one conversation, or one agent on one computer (approval_rule.scope).

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class ApprovalRuleScope { conversation, machineAgent };

template <>
struct KXDBStringEnumTraits<ApprovalRuleScope> {
    static constexpr std::string_view typeName = "ApprovalRuleScope";
    static constexpr auto table = platform::makeWireTable<ApprovalRuleScope>(
        std::pair{ApprovalRuleScope::conversation, "conversation"},
        std::pair{ApprovalRuleScope::machineAgent, "machine_agent"});
};

} // namespace zentrova::db
