#pragma once
// Where an approval request comes from: its conversation, computer and agent.

#include <optional>
#include <string>

namespace zentrova::store {

struct ApprovalRuleMatchContext {
    std::optional<std::string> conversationID{};
    std::optional<std::string> machineID{};
    std::string agentID;

    friend bool operator==(const ApprovalRuleMatchContext&, const ApprovalRuleMatchContext&) = default;
};

} // namespace zentrova::store
