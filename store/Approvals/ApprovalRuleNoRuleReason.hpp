/*
 * Names the cases in which no rule is proposed and pairs them with their wire texts.
 */
#pragma once
// Why an approval request is offered no always-allow rule.

#include "platform/WireEnum.hpp"

namespace zentrova::store {

enum class ApprovalRuleNoRuleReason { dangerous, unsafeCommand, missingProjectPath, unsupportedOperation };

// The texts equal the enumerator names. A new reason needs its own pair here as well.
inline constexpr auto approvalRuleNoRuleReasonWire = platform::makeWireTable<ApprovalRuleNoRuleReason>(
    std::pair{ApprovalRuleNoRuleReason::dangerous, "dangerous"},
    std::pair{ApprovalRuleNoRuleReason::unsafeCommand, "unsafeCommand"},
    std::pair{ApprovalRuleNoRuleReason::missingProjectPath, "missingProjectPath"},
    std::pair{ApprovalRuleNoRuleReason::unsupportedOperation, "unsupportedOperation"});

} // namespace zentrova::store
