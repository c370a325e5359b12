#pragma once
// The primary key of a notification rule: scope, computer, agent and conversation (the ids a scope
// does not use are empty).

#include "db/Models/NotifyRule.hpp"

#include <string>

namespace zentrova::store {

struct NotifyRuleKey {
    db::NotifyRuleScope scope{};
    std::string machineID;
    std::string agentID;
    std::string conversationID;

    static NotifyRuleKey of(const db::NotifyRule& rule) {
        return {rule.scope, rule.machineID, rule.agentID, rule.conversationID};
    }
    friend bool operator==(const NotifyRuleKey&, const NotifyRuleKey&) = default;
    friend auto operator<=>(const NotifyRuleKey&, const NotifyRuleKey&) = default;
};

} // namespace zentrova::store
