/*
 * Holds either a proposal or a refusal reason in one variant, so a result never carries both;
 * callers test one accessor for null or nothing, then use the other.
 */
#pragma once
// A proposed rule, or the reason why none is offered.

#include "store/Approvals/ApprovalRuleNoRuleReason.hpp"
#include "store/Approvals/ApprovalRuleProposal.hpp"

#include <variant>

namespace zentrova::store {

struct ApprovalRuleProposalResult {
    std::variant<ApprovalRuleProposal, ApprovalRuleNoRuleReason> value;

    static ApprovalRuleProposalResult rule(ApprovalRuleProposal proposal) { return {std::move(proposal)}; }
    static ApprovalRuleProposalResult noRule(ApprovalRuleNoRuleReason reason) { return {reason}; }

    // Points into this result, so it must not outlive it or an assignment to `value`. Null when a
    // reason is held.
    const ApprovalRuleProposal* proposal() const { return std::get_if<ApprovalRuleProposal>(&value); }
    std::optional<ApprovalRuleNoRuleReason> reason() const {
        if (auto* r = std::get_if<ApprovalRuleNoRuleReason>(&value))
            return *r;
        return std::nullopt;
    }

    friend bool operator==(const ApprovalRuleProposalResult&, const ApprovalRuleProposalResult&) = default;
};

} // namespace zentrova::store
