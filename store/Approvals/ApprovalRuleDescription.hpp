#pragma once
// The short texts a rule list shows for a stored always-allow rule: what it allows, where it applies,
// the risk it accepts and when it was last used; and the display name of a project folder.

#include "db/Models/ApprovalRule.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::store {

struct ApprovalRuleDescription {
    static std::string rule(const db::ApprovalRule& rule);
    static std::string scope(db::ApprovalRuleScope scope, std::string_view agentID);
    static std::string agentName(std::string_view agentID);
    static std::string riskCap(db::ApprovalRuleRiskCap cap);
    /// Nothing when the rule was never used. Times are epoch milliseconds.
    static std::optional<std::string> lastUsed(std::optional<std::int64_t> lastUsedMs, std::int64_t nowMs);
    static std::string projectFolder(const std::optional<std::string>& path);
};

} // namespace zentrova::store
