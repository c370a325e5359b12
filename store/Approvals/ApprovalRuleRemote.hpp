#pragma once
// The computer's side of the always-allow rules: create, list and revoke. The computer's copy is the
// authority. A create that may succeed later unchanged fails with a retryable ApprovalRuleRemoteFailure;
// a list answers the complete set of the query's window (up to its limit); a revoke that returns means
// the rule allows nothing more on the computer.

#include "platform/runtime/Async.hpp"
#include "store/Approvals/ApprovalRuleCreateRequest.hpp"
#include "store/Approvals/ApprovalRuleListQuery.hpp"
#include "store/Approvals/ApprovalRuleListResult.hpp"
#include "store/Approvals/ApprovalRuleRemoteRule.hpp"

#include <string>

namespace zentrova::store {

class ApprovalRuleRemote {
public:
    virtual ~ApprovalRuleRemote() = default;
    virtual platform::Async<ApprovalRuleRemoteRule> createRule(std::string machineID,
                                                               ApprovalRuleCreateRequest request) = 0;
    virtual platform::Async<ApprovalRuleListResult> listRules(std::string machineID,
                                                              ApprovalRuleListQuery query) = 0;
    virtual platform::Async<void> revokeRule(std::string machineID, std::string ruleID) = 0;
};

} // namespace zentrova::store
