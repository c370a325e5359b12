#pragma once
// A rule as created: the locally stored row, and whether it so far exists only locally and waits in
// the pending queue.

#include "db/Models/ApprovalRule.hpp"

namespace zentrova::store {

struct ApprovalRuleCreated {
    db::ApprovalRule rule;
    bool pendingSync = false;

    friend bool operator==(const ApprovalRuleCreated&, const ApprovalRuleCreated&) = default;
};

} // namespace zentrova::store
