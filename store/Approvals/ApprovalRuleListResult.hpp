#pragma once
// The computer's answer to a list call.

#include "store/Approvals/ApprovalRuleRemoteRule.hpp"

#include <cstdint>
#include <vector>

namespace zentrova::store {

struct ApprovalRuleListResult {
    std::vector<ApprovalRuleRemoteRule> rules;
    std::int64_t shadowMismatches = 0;

    friend bool operator==(const ApprovalRuleListResult&, const ApprovalRuleListResult&) = default;
};

} // namespace zentrova::store
