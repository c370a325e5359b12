#pragma once
// Decides whether a new approval request is allowed automatically by one of the stored always-allow
// rules. A request the approval explainer rates as dangerous is never allowed, and every command is
// checked for shell syntax again, so a rule made from a plain command never covers a piped or chained
// one. Pure functions; nothing is stored or recorded.

#include "db/Models/ApprovalRule.hpp"
#include "store/Approvals/ApprovalRuleMatchContext.hpp"
#include "store/Approvals/ApprovalRuleMatchRequest.hpp"

#include <chrono>
#include <cstdint>
#include <vector>

namespace zentrova::store {

struct ApprovalRuleEvaluator {
    /// `nowMs` in epoch milliseconds.
    static bool wouldAutoAllow(const std::vector<db::ApprovalRule>& rules,
                               const ApprovalRuleMatchRequest& request,
                               const ApprovalRuleMatchContext& context, std::int64_t nowMs);
    /// `now` becomes whole epoch milliseconds (truncated).
    static bool wouldAutoAllow(const std::vector<db::ApprovalRule>& rules,
                               const ApprovalRuleMatchRequest& request,
                               const ApprovalRuleMatchContext& context,
                               std::chrono::system_clock::time_point now);
};

} // namespace zentrova::store
