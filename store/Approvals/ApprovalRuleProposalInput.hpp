#pragma once
// One approval request as the rule proposal sees it: the call, the explainer's risk and the scope the
// user chose.

#include "db/Models/ApprovalRuleScope.hpp"
#include "kit/Models/AgentStateValue.hpp"
#include "kit/Models/ApprovalExplanation.hpp"

#include <optional>
#include <string>

namespace zentrova::store {

struct ApprovalRuleProposalInput {
    std::string approvalID;
    std::string agent;
    std::string tool;
    std::optional<kit::AgentStateValue> arguments{};
    std::string fallbackText;
    std::optional<std::string> projectPath{};
    kit::ApprovalExplanation::Risk risk = kit::ApprovalExplanation::Risk::normal;
    db::ApprovalRuleScope scope = db::ApprovalRuleScope::conversation;
    std::optional<std::string> conversationID{};
    std::optional<std::string> machineID{};

    ApprovalRuleProposalInput withScope(db::ApprovalRuleScope newScope) const {
        auto copy = *this;
        copy.scope = newScope;
        return copy;
    }

    friend bool operator==(const ApprovalRuleProposalInput&, const ApprovalRuleProposalInput&) = default;
};

} // namespace zentrova::store
