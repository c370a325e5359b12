#pragma once
// The matching values of a new always-allow rule, proposed from one approval request, with the text
// that tells the user what it allows.

#include "db/Models/ApprovalRuleMatchKind.hpp"
#include "db/Models/ApprovalRuleRiskCap.hpp"
#include "db/Models/ApprovalRuleScope.hpp"

#include <optional>
#include <string>

namespace zentrova::store {

struct ApprovalRuleProposal {
    db::ApprovalRuleScope scope = db::ApprovalRuleScope::conversation;
    /// Set only for the conversation scope.
    std::optional<std::string> conversationID{};
    /// Set only for the machine-agent scope.
    std::optional<std::string> machineID{};
    std::string agentID;
    std::string tool;
    db::ApprovalRuleMatchKind matchKind = db::ApprovalRuleMatchKind::tool;
    /// The command prefix or the normalised project path; nothing for tool matches.
    std::optional<std::string> matchValue{};
    db::ApprovalRuleRiskCap riskCap = db::ApprovalRuleRiskCap::low;
    std::optional<std::string> sourceApprovalID{};
    std::string description;

    friend bool operator==(const ApprovalRuleProposal&, const ApprovalRuleProposal&) = default;
};

} // namespace zentrova::store
