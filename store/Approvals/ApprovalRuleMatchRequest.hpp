#pragma once
// A new approval request as the rule evaluator sees it.

#include "kit/Models/AgentStateValue.hpp"

#include <optional>
#include <string>

namespace zentrova::store {

struct ApprovalRuleMatchRequest {
    std::string tool;
    std::optional<kit::AgentStateValue> arguments{};
    /// Used as the command when the arguments carry none.
    std::string fallbackText;
    std::optional<std::string> projectPath{};

    friend bool operator==(const ApprovalRuleMatchRequest&, const ApprovalRuleMatchRequest&) = default;
};

} // namespace zentrova::store
