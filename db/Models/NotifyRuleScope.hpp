/*
 * Pairs each scope with the text stored for it, so reordering the enumerators leaves saved rows
 * readable, while changing a text would orphan the rows that already hold it.
 */
#pragma once
// What a notification rule applies to (notify_rule.scope).

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class NotifyRuleScope { machine, agent, conversation };

template <>
struct KXDBStringEnumTraits<NotifyRuleScope> {
    static constexpr std::string_view typeName = "NotifyRuleScope";
    static constexpr auto table = platform::makeWireTable<NotifyRuleScope>(
        std::pair{NotifyRuleScope::machine, "machine"}, std::pair{NotifyRuleScope::agent, "agent"},
        std::pair{NotifyRuleScope::conversation, "conversation"});
};

} // namespace zentrova::db
