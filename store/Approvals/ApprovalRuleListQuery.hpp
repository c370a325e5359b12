#pragma once
// Which always-allow rules to list, locally or on the computer.

#include "db/Models/ApprovalRuleScope.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::store {

struct ApprovalRuleListQuery {
    std::optional<db::ApprovalRuleScope> scope{};
    std::optional<std::string> conversationID{};
    std::optional<std::string> machineID{};
    std::optional<std::string> agentID{};
    bool includeExpired = false;
    std::int64_t limit = 0;

    friend bool operator==(const ApprovalRuleListQuery&, const ApprovalRuleListQuery&) = default;
};

} // namespace zentrova::store
